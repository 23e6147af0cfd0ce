/*
 * Implements the single-export progress dialog as two looks on one fixed-size frameless form: a
 * running look with the bar and Cancel, and an end look with an optional state image and OK.
 * setupUi builds every widget, and the slots then only change visibility and texts. Each slot sets
 * every widget its look touches, so the slots can be called in any order and more than once. A
 * Cancel click only retitles the dialog and emits canceled, while OK is connected to reject();
 * Escape and close requests are swallowed.
 */
#include "widgets/ProgressDialog.h"

#include <QCoreApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

#include "widgets/DialogStyle.h"
#include "widgets/MyPushButton.h"

// setupUi has to run first, because every later line uses a widget it creates.
ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent)
{
    setupUi();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    hide();
    m_bar->setValue(0);
    m_stateImage->hide();
    m_cancel->show();
    m_ok->hide();
    // The statistics row stays hidden until setStatistics gets a positive time left.
    m_statistics.row->hide();
    // Cancel needs no connect here: connectSlotsByName in setupUi binds it to
    // on_pushButton_Cancel_clicked through its object name "pushButton_Cancel".
    connect(m_ok, &QPushButton::clicked, this, &QDialog::reject);
}

// Also undoes an end state, so the same dialog can show the next export; the statistics row is
// left as setStatistics or setEndState last left it.
void ProgressDialog::setValue(int progress)
{
    // Restores the label that setCancelButtonText may have changed.
    m_cancel->setText(tr("Cancel"));
    m_cancel->show();
    m_ok->hide();
    m_stateImage->hide();
    m_bar->show();
    m_bar->setValue(progress);
}

void ProgressDialog::setLabelText(QString text)
{
    m_title->setText(text);
}

void ProgressDialog::setStatistics(double sec, double fps)
{
    m_statistics.set(sec, fps);
}

void ProgressDialog::setCancelButtonText(QString text)
{
    m_cancel->setText(text);
}

void ProgressDialog::setStateOK()
{
    setEndState(progress_style::kOkImage, tr("OK"));
}

void ProgressDialog::setStateFail()
{
    setEndState(progress_style::kFailImage, tr("Failed"));
}

void ProgressDialog::setStateCanceled()
{
    setEndState(nullptr, tr("OK"));
}

// imageStyle replaces the whole style sheet of the image label, including the background image set
// in setupUi.
void ProgressDialog::setEndState(const char* imageStyle, const QString& buttonText)
{
    m_bar->hide();
    // The row itself stays; only its labels go.
    m_statistics.showLabels(false);
    // A cancel is neither done nor failed: it shows no state image.
    m_stateImage->setVisible(imageStyle != nullptr);
    if (imageStyle)
        m_stateImage->setStyleSheet(QString::fromLatin1(imageStyle));
    m_ok->setText(buttonText);
    m_ok->show();
    m_cancel->hide();
}

void ProgressDialog::showorhide_time_fps(bool value)
{
    m_statistics.showLabels(value);
}

void ProgressDialog::on_pushButton_Cancel_clicked()
{
    m_title->setText(tr("Canceling"));
    emit canceled();
}

void ProgressDialog::keyPressEvent(QKeyEvent* event)
{
    qDebug("%x", event->key());
    // QDialog::keyPressEvent would reject the dialog on Escape; returning first keeps it open,
    // while other keys still get the default handling.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void ProgressDialog::closeEvent(QCloseEvent* event)
{
    // Refuses every close request that reaches the widget, whether it comes from the window system
    // or from close().
    event->ignore();
}

void ProgressDialog::setupUi()
{
    setObjectName(QStringLiteral("Dialog"));
    resize(365, 163);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("background-color:#333333;"));

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("label_Title"));
    m_title->setGeometry(10, 15, 351, 18);
    m_title->setStyleSheet(QString::fromLatin1(progress_style::kLabel));
    m_title->setAlignment(Qt::AlignCenter);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setGeometry(40, 60, 291, 24);
    m_bar->setStyleSheet(QString::fromLatin1(progress_style::kBar));

    m_statistics.build(this, 40, 80, 291, 25);

    m_stateImage = new QLabel(this);
    m_stateImage->setObjectName(QStringLiteral("labImage"));
    m_stateImage->setGeometry(165, 55, 40, 40);
    m_stateImage->setStyleSheet(QStringLiteral("background-image: url(:/OrvicaStudio/ImageResource/ok.png);"));

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("horizontalWidget"));
    strip->setGeometry(80, 110, 211, 41);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setObjectName(QStringLiteral("horizontalLayout"));
    stripLayout->setSpacing(0);
    m_ok = new MyPushButton(strip);
    m_ok->setObjectName(QStringLiteral("pushButton_OK"));
    m_cancel = new MyPushButton(strip);
    m_cancel->setObjectName(QStringLiteral("pushButton_Cancel"));
    for (MyPushButton* b : {m_ok, m_cancel}) {
        b->setFixedSize(100, 24);
        // The object names are set before this loop because the button style is chosen from them.
        b->setStyleSheet(dialog_style::buttonFor(b->objectName()));
        stripLayout->addWidget(b);
    }
    // The image overlaps the bar and the statistics row; raising it puts it above all its
    // siblings, including the strip created after it.
    m_stateImage->raise();

    retranslateUi();
    // Binds slots named on_<objectName>_<signal>, so renaming a widget drops its handler.
    QMetaObject::connectSlotsByName(this);
}

void ProgressDialog::retranslate()
{
    retranslateUi();
}

void ProgressDialog::retranslateUi()
{
    // Resets the title and the statistics texts to placeholders, overwriting what setLabelText and
    // setStatistics wrote during a run.
    setWindowTitle(QCoreApplication::translate("Dialog", "Dialog"));
    m_title->setText(QCoreApplication::translate("Dialog", "Progress"));
    m_statistics.setFormTexts(QCoreApplication::translate("Dialog", "Estimated time left:"));
    m_ok->setText(QCoreApplication::translate("Dialog", "OK"));
    m_cancel->setText(QCoreApplication::translate("Dialog", "Cancel"));
}
