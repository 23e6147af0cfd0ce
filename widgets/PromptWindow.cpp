/*
 * Implements a frameless message box whose look is picked by an integer kind passed to the
 * constructor. The kind sets the title, which of three icons stacked at one spot is shown, the
 * message, and a Yes button plus a No button for confirmations only. The caller's text fills the
 * message for some kinds, and the code fills an error number for others. The answer is kept in
 * result: each button sets it before closing the dialog, and reject() sets it for any other way
 * out.
 */
#include "widgets/PromptWindow.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/DialogStyle.h"

namespace {

// Every icon gets the same fixed 40 x 40 place; the image file name is inserted into the resource
// path of its border image.
QLabel* iconLabel(QWidget* parent, const char* name, const char* image)
{
    auto* icon = new QLabel(parent);
    icon->setObjectName(QLatin1String(name));
    icon->setGeometry(180, 20, 40, 40);
    icon->setFixedSize(40, 40);
    icon->setStyleSheet(
        QStringLiteral("border-image: url(:/OrvicaStudio/ImageResource/%1);").arg(QLatin1String(image)));
    return icon;
}

}  // namespace

// m_type is set in the initializer list, before setupUi and the switch read it.
PromptWindow::PromptWindow(QWidget* parent, int type, QString text, int code) : QDialog(parent), m_type(type)
{
    setupUi();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Hidden for every kind; only PromptConfirm shows it again below.
    m_no->hide();
    // A kind outside 1 to 17 returns here and keeps the form texts from retranslateUi.
    if (m_type < 1 || m_type > 17)
        return;

    // Defaults that each kind keeps unless its case sets its own: the "Info" title and the failure
    // icon.
    QString title = tr("Info");
    QLabel* icon = m_failIcon;
    QString message;
    switch (m_type) {
    case PromptNameInUse: message = tr("File name is already in use"); break;
    case PromptNoOpenGL33:
        message = tr("Your graphic card doesn't support OpenGL 3.3. Unable to use this feature.");
        break;
    case PromptFileExists: message = tr("File exists: ") + text; break;
    case PromptForeignFile: message = tr("File is not produced by Orvica!"); break;
    case PromptFileCorrupted: message = tr("File is corrupted!"); break;
    case PromptBadExtension: message = tr("The file extension is not supported!"); break;
    case PromptText: message = text; break;
    case PromptSelectFile:
    case PromptSelectFileAgain: message = tr("Please select a file!"); break;
    case PromptEncoderError:
        // The code is printed as a plain number, e.g. code 3 reads "(error 3)".
        message = tr("Encoder exception (error %1). Please restart Orvica Studio").arg(code);
        break;
    case PromptConfirm:
        icon = m_tipIcon;
        message = text;
        break;
    case PromptCameraDisconnected: message = tr("Orvica is disconnected!"); break;
    case PromptStreamBroken: message = tr("The Live stream was broken.(error %1)").arg(code); break;
    case PromptStopLiveFirst: message = tr("Please stop live streaming before back to home page!"); break;
    case PromptStreamConnectFailed: message = tr("Fail to connect the streaming server!"); break;
    case PromptUpToDate:
        title = tr("Update");
        icon = m_okIcon;
        message = tr("Orvica Studio is up to date!");
        break;
    case PromptNoNvidia: message = tr("NVIDIA graphic card is not detected,This feature is not able to use."); break;
    }
    // Applied after the switch, so the kind's texts replace the placeholders from retranslateUi.
    setTitle(title);
    showOnlyIcon(icon);
    setMessage(message);
    // Every kind in range gets "Confirm" in place of the form's "Yes".
    setYesButtonText(tr("Confirm"));
    if (m_type == PromptConfirm) {
        setNoButtonText(tr("Cancel"));
        m_no->show();
    }
}

void PromptWindow::setTitle(const QString& title)
{
    m_title->setText(title);
}
void PromptWindow::setMessage(const QString& message)
{
    m_message->setText(message);
}
void PromptWindow::setYesButtonText(const QString& text)
{
    m_yes->setText(text);
}
void PromptWindow::setNoButtonText(const QString& text)
{
    m_no->setText(text);
}

// Lets a caller switch between the OK icon and the failure icon after construction.
void PromptWindow::setResultIcon(bool ok)
{
    showOnlyIcon(ok ? m_okIcon : m_failIcon);
}

// Exactly one icon stays visible; passing any other label, or null, hides all three.
void PromptWindow::showOnlyIcon(QLabel* icon)
{
    for (QLabel* each : {m_failIcon, m_okIcon, m_tipIcon})
        each->setVisible(each == icon);
}

// QDialog::closeEvent calls reject() while the dialog is visible, so each button's close() and the
// Escape key end here too. exec() therefore returns Rejected even after Yes, and the answer has to
// be read from result.
void PromptWindow::reject()
{
    // The buttons set their answer before they close; only a close without a
    // button still finds 0 here.
    if (result == 0)
        result = PromptRejected;
    QDialog::reject();
}

void PromptWindow::on_pushButton_YES_clicked()
{
    // Set before close() so that reject() finds the answer already in place.
    result = PromptAccepted;
    close();
}

void PromptWindow::on_toolButtonClose_clicked()
{
    result = PromptRejected;
    close();
}

void PromptWindow::on_pushButton_NO_clicked()
{
    result = PromptRejected;
    close();
}

void PromptWindow::setupUi()
{
    setObjectName(QStringLiteral("PromptWindow"));
    resize(399, 203);
    setStyleSheet(QStringLiteral("QLabel{font:14px; color:#bababa;}"));

    // The name passed for the close button is what lets connectSlotsByName bind
    // on_toolButtonClose_clicked.
    const dialog_style::Frame frame = dialog_style::buildFrame(
        this, QStringLiteral("verticalLayout"), QStringLiteral("labelTitle"), QStringLiteral("toolButtonClose"),
        QRect(360, 5, 33, 22), QStringLiteral("QWidget{background-color:#333333;}"));
    m_title = frame.title;
    QWidget* body = frame.body;

    m_message = new QLabel(body);
    m_message->setObjectName(QStringLiteral("LabInfo"));
    m_message->setGeometry(0, 70, 401, 41);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_message->setWordWrap(true);
    // File names and service errors are shown as they are, never as markup.
    m_message->setTextFormat(Qt::PlainText);

    auto* strip = new QWidget(body);
    strip->setObjectName(QStringLiteral("horizontalWidget"));
    strip->setGeometry(0, 115, 401, 61);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setObjectName(QStringLiteral("horizontalLayout"));
    stripLayout->setSpacing(0);
    stripLayout->setContentsMargins(0, 0, 0, 10);
    // Expanding spacers on both sides keep the buttons centred; a hidden m_no takes no space in
    // the layout, so Yes alone is centred.
    stripLayout->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* buttons = new QWidget(strip);
    buttons->setObjectName(QStringLiteral("widget_3"));
    buttons->setMinimumWidth(100);
    buttons->setFixedHeight(50);
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttonsLayout->setSpacing(15);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    m_yes = new QPushButton(buttons);
    m_yes->setObjectName(QStringLiteral("pushButton_YES"));
    m_no = new QPushButton(buttons);
    m_no->setObjectName(QStringLiteral("pushButton_NO"));
    for (QPushButton* b : {m_yes, m_no}) {
        b->setMinimumSize(130, 26);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setStyleSheet(QString::fromLatin1(dialog_style::kButton));
        buttonsLayout->addWidget(b);
    }
    stripLayout->addWidget(buttons);
    stripLayout->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // Stacked at one spot; the kind decides which one stays visible.
    m_failIcon = iconLabel(body, "label_No", "fail.png");
    m_okIcon = iconLabel(body, "label_OK", "ok.png");
    m_tipIcon = iconLabel(body, "label_info", "icon_tip2.png");

    retranslateUi();
    // Binds on_pushButton_YES_clicked and on_pushButton_NO_clicked through the object names set
    // above.
    QMetaObject::connectSlotsByName(this);
}

void PromptWindow::retranslateUi()
{
    // Placeholders only: setupUi runs this before the constructor replaces the title, message and
    // button texts for the kind.
    setWindowTitle(QCoreApplication::translate("PromptWindow", "PromptWindow"));
    m_title->setText(QCoreApplication::translate("PromptWindow", "Info"));
    m_yes->setText(QCoreApplication::translate("PromptWindow", "Yes"));
    m_no->setText(QCoreApplication::translate("PromptWindow", "Cancel"));
}
