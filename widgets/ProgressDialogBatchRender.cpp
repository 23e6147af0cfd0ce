/*
 * Implements the batch progress dialog on a two-page QStackedWidget. Page 0 holds the task name,
 * the item bar, the statistics row, the total counter and the total bar; page 1 holds the prompt
 * and the state image. The OK/Cancel strip sits in the body beside the stack, so it shows on
 * either page. Progress updates return to page 0 through showRunning, while the end states and a
 * Cancel click turn to page 1. OK is connected to reject(), and Escape and close requests are
 * swallowed.
 */
#include "widgets/ProgressDialogBatchRender.h"

#include <QCoreApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "widgets/DialogStyle.h"
#include "widgets/MyPushButton.h"

// setupUi must come first, because every later line uses the widgets it creates.
ProgressDialogBatchRender::ProgressDialogBatchRender(QWidget* parent) : QDialog(parent)
{
    setupUi();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    hide();
    m_pages->setCurrentIndex(0);
    m_itemBar->setValue(0);
    m_totalBar->setValue(0);
    m_stateImage->hide();
    m_cancel->show();
    m_ok->hide();
    // Cancel is bound by connectSlotsByName in setupUi through its object name, not by a connect
    // here.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::reject);
}

// The language number is not read; retranslateUi takes its texts from the application's installed
// translators.
void ProgressDialogBatchRender::retranslate(int /*language*/)
{
    retranslateUi();
}

// The prompt is on page 1, so its text shows only once an end state or a Cancel click has turned
// to that page.
void ProgressDialogBatchRender::setlabel_promptText(QString text)
{
    m_prompt->setText(text);
}

void ProgressDialogBatchRender::setCancelButtonText(QString text)
{
    m_cancel->setText(text);
}

void ProgressDialogBatchRender::setlabel_progressText(QString text)
{
    m_counter->setText(text);
}

// Touches neither bar nor the statistics row; each progress slot shows the bar it updates.
void ProgressDialogBatchRender::showRunning()
{
    m_pages->setCurrentIndex(0);
    m_cancel->show();
    m_ok->hide();
    m_stateImage->hide();
}

// A progress update that arrives after a Cancel click brings page 0 back, so the "Canceling"
// prompt on page 1 is no longer shown.
void ProgressDialogBatchRender::setSingleProgress(int progress)
{
    showRunning();
    m_cancel->setText(tr("Cancel"));
    m_itemBar->show();
    m_itemBar->setValue(progress);
}

void ProgressDialogBatchRender::setTotalProgress(int progress)
{
    showRunning();
    m_totalBar->show();
    m_totalBar->setValue(progress);
}

void ProgressDialogBatchRender::setStatistics(double sec, double fps)
{
    m_statistics.set(sec, fps);
}

void ProgressDialogBatchRender::showorhide_time_fps(bool value)
{
    m_statistics.showLabels(value);
}

void ProgressDialogBatchRender::setStateOK()
{
    setEndState(progress_style::kOkImage, tr("OK"));
}

void ProgressDialogBatchRender::setStateFail()
{
    setEndState(progress_style::kFailImage, tr("Failed"));
}

void ProgressDialogBatchRender::setStateCanceled()
{
    setEndState(nullptr, tr("OK"));
}

// Nothing on page 0 needs hiding one by one: turning to page 1 hides the bars and the statistics
// row together.
void ProgressDialogBatchRender::setEndState(const char* imageStyle, const QString& buttonText)
{
    m_pages->setCurrentIndex(1);
    // A cancel is neither done nor failed: it shows no state image.
    m_stateImage->setVisible(imageStyle != nullptr);
    // The sheet replaces the label's whole style sheet, including the background image set in
    // setupUi.
    if (imageStyle)
        m_stateImage->setStyleSheet(QString::fromLatin1(imageStyle));
    m_ok->setText(buttonText);
    m_ok->show();
    m_cancel->hide();
}

void ProgressDialogBatchRender::setTaskname(QString taskname)
{
    m_name->setText(taskname);
}

void ProgressDialogBatchRender::on_pushButton_Cancel_clicked()
{
    // The button strip is left as it is, so Cancel stays visible and each further click emits
    // canceled again.
    m_pages->setCurrentIndex(1);
    m_prompt->setText(tr("Canceling"));
    emit canceled();
}

void ProgressDialogBatchRender::keyPressEvent(QKeyEvent* event)
{
    // Escape would otherwise reach QDialog::keyPressEvent and reject the dialog.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void ProgressDialogBatchRender::closeEvent(QCloseEvent* event)
{
    // Refuses every close request that reaches the widget, whether it comes from the window system
    // or from close().
    event->ignore();
}

void ProgressDialogBatchRender::setupUi()
{
    setObjectName(QStringLiteral("ProgressDialogBatchRender"));
    resize(380, 200);
    // The layout has no margins, so the body fills the dialog, and every other widget is placed by
    // fixed geometry inside it.
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    // The body's sheet sets the background of every descendant widget and a 9 px label font;
    // labels that get their own sheet below override that font.
    body->setStyleSheet(QStringLiteral("\nQWidget\n{\nbackground-color:#333333;\n}\nQLabel\n{\nfont:9px;\n}\n"));
    layout->addWidget(body);

    m_pages = new QStackedWidget(body);
    m_pages->setObjectName(QStringLiteral("stackedWidget"));
    m_pages->setGeometry(-1, 10, 381, 141);
    // The pages are created without a parent; addWidget reparents them to the stack, which then
    // owns them.
    auto* running = new QWidget();
    running->setObjectName(QStringLiteral("page"));
    auto* ending = new QWidget();
    ending->setObjectName(QStringLiteral("page_2"));
    m_pages->addWidget(running);
    m_pages->addWidget(ending);

    m_name = new QLabel(running);
    m_name->setObjectName(QStringLiteral("label_Name"));
    m_name->setGeometry(30, 20, 321, 20);
    m_name->setStyleSheet(QString::fromLatin1(progress_style::kLabel));

    m_itemBar = new QProgressBar(running);
    m_itemBar->setObjectName(QStringLiteral("progressBar"));
    m_itemBar->setGeometry(30, 45, 321, 24);
    m_itemBar->setStyleSheet(QString::fromLatin1(progress_style::kBar));

    m_statistics.build(running, 30, 70, 321, 25);

    m_totalLabel = new QLabel(running);
    m_totalLabel->setObjectName(QStringLiteral("label_Name_2"));
    m_totalLabel->setGeometry(30, 90, 51, 20);
    m_totalLabel->setStyleSheet(QString::fromLatin1(progress_style::kLabel));
    m_totalLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_counter = new QLabel(running);
    m_counter->setObjectName(QStringLiteral("label_progress"));
    m_counter->setGeometry(300, 95, 50, 20);
    m_counter->setStyleSheet(QStringLiteral("font:10px;\ncolor:#45a4a1;"));
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_totalBar = new QProgressBar(running);
    m_totalBar->setObjectName(QStringLiteral("progressBar_Toal"));
    m_totalBar->setGeometry(30, 115, 321, 24);
    m_totalBar->setStyleSheet(QString::fromLatin1(progress_style::kBar));

    m_prompt = new QLabel(ending);
    m_prompt->setObjectName(QStringLiteral("label_prompt"));
    m_prompt->setGeometry(0, 90, 381, 18);
    m_prompt->setStyleSheet(QString::fromLatin1(progress_style::kLabel));
    m_prompt->setAlignment(Qt::AlignCenter);

    m_stateImage = new QLabel(ending);
    m_stateImage->setObjectName(QStringLiteral("labImage"));
    m_stateImage->setGeometry(172, 30, 40, 40);
    // setEndState replaces this sheet with the OK or failure image.
    m_stateImage->setStyleSheet(QStringLiteral("background-image: url(:/OrvicaStudio/ImageResource/ok.png);"));

    // Parented to the body rather than to a page, so the buttons stay visible when the page
    // changes.
    auto* strip = new QWidget(body);
    strip->setObjectName(QStringLiteral("horizontalWidget"));
    strip->setGeometry(80, 152, 224, 42);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setObjectName(QStringLiteral("horizontalLayout"));
    stripLayout->setSpacing(6);
    stripLayout->setContentsMargins(11, 5, 11, 5);
    m_ok = new MyPushButton(strip);
    m_ok->setObjectName(QStringLiteral("pushButton_OK"));
    m_cancel = new MyPushButton(strip);
    m_cancel->setObjectName(QStringLiteral("pushButton_Cancel"));
    for (MyPushButton* b : {m_ok, m_cancel}) {
        b->setFixedSize(100, 24);
        b->setStyleSheet(dialog_style::buttonFor(b->objectName()));
        stripLayout->addWidget(b);
    }

    retranslateUi();
    // Binds on_pushButton_Cancel_clicked through the object name set above.
    QMetaObject::connectSlotsByName(this);
}

void ProgressDialogBatchRender::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("ProgressDialogBatchRender", "ProgressDialogBatchRender"));
    // Resets the task name, the counter and the prompt to placeholders, overwriting any texts set
    // during a run.
    m_name->setText(QCoreApplication::translate("ProgressDialogBatchRender", "Name"));
    m_statistics.setFormTexts(QCoreApplication::translate("ProgressDialogBatchRender", "Estimated time left:"));
    m_totalLabel->setText(QCoreApplication::translate("ProgressDialogBatchRender", "Total"));
    m_counter->setText(QCoreApplication::translate("ProgressDialogBatchRender", "0/0"));
    m_prompt->setText(QCoreApplication::translate("ProgressDialogBatchRender", "Progress"));
    m_ok->setText(QCoreApplication::translate("ProgressDialogBatchRender", "OK"));
    m_cancel->setText(QCoreApplication::translate("ProgressDialogBatchRender", "Cancel"));
}
