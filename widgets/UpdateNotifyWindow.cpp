/*
 * Builds a frameless update notice by hand, fills in a version line and release notes, and records
 * which button closed it. The constructor runs setupUi before any setter, because the setters
 * write into widgets that setupUi creates. Each slot stores a Result in `result` before close(),
 * so the caller reads it after exec() returns.
 */
#include "widgets/UpdateNotifyWindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "widgets/DialogStyle.h"

// The parent is dropped and nullptr is passed instead, so the dialog is its own top-level window.
// A type other than 2 or 3 returns before the texts are set, which keeps the ones retranslateUi
// wrote.
UpdateNotifyWindow::UpdateNotifyWindow(QWidget* /*parent*/, int type, QString version, QString notes) : QDialog(nullptr)
{
    setupUi();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    if (type != 2 && type != 3)
        return;
    setTitle(tr("Update"));
    setVersionText(tr("Find new version %1:").arg(version));
    setDescription(notes);
    // Type 3 leaves Update Now and the close button, so the notice can't be ignored or postponed.
    if (type == 3)
        hideLaterButtons();
}

void UpdateNotifyWindow::setTitle(const QString& title)
{
    m_title->setText(title);
}

void UpdateNotifyWindow::setVersionText(const QString& text)
{
    m_version->setText(text);
}

void UpdateNotifyWindow::setDescription(const QString& notes)
{
    if (notes.size() <= kMaxNotesChars) {
        m_notes->setPlainText(notes);
    } else {
        // Room for the line end and the mark; a line end in the last quarter
        // makes a cleaner cut, and a surrogate pair is never split.
        int cut = kMaxNotesChars - 2;
        // With kMaxNotesChars at 4000, cut starts at 3998 and the newline is searched for at index
        // 3997 or before. A newline at 2998 (3998*3/4) or later becomes the cut, which drops that
        // newline itself. The shown text, with the added newline and ellipsis, stays at most 4000
        // characters.
        const int lineEnd = notes.lastIndexOf(QLatin1Char('\n'), cut - 1);
        if (lineEnd >= cut * 3 / 4)
            cut = lineEnd;
        else if (notes.at(cut - 1).isHighSurrogate())
            --cut;
        m_notes->setPlainText(notes.left(cut) + QLatin1Char('\n') + QChar(0x2026));
    }
    m_notes->setReadOnly(true);
}

void UpdateNotifyWindow::hideLaterButtons()
{
    m_ignore->hide();
    m_later->hide();
}

void UpdateNotifyWindow::on_pushButton_Ignore_clicked()
{
    result = IgnoreUpdate;
    close();
}

void UpdateNotifyWindow::on_pushButton_Later_clicked()
{
    result = UpdateLater;
    close();
}

void UpdateNotifyWindow::on_pushButton_Update_clicked()
{
    result = UpdateNow;
    // Each catalogue names the download page in its own language. Only a web
    // address goes to the desktop: a file or program address is never opened.
    const QUrl page(tr("https://www.tarsin.invalid/download"), QUrl::StrictMode);
    // StrictMode rejects a malformed translated address instead of repairing it. A scheme check
    // alone would still pass an address with no host, hence the host test.
    const bool web = page.scheme() == QLatin1String("http") || page.scheme() == QLatin1String("https");
    if (page.isValid() && web && !page.host().isEmpty())
        QDesktopServices::openUrl(page);
    else
        qWarning() << "not opening the download page" << page.toString();
    // close() runs whether or not the page opened, so result stays UpdateNow even when the address
    // was refused.
    close();
}

void UpdateNotifyWindow::on_toolButtonClose_clicked()
{
    result = Closed;
    close();
}

void UpdateNotifyWindow::setupUi()
{
    setObjectName(QStringLiteral("UpdateNotifyWindow"));
    resize(444, 311);
    setStyleSheet(QString::fromLatin1(dialog_style::kBodyLabels));
    const dialog_style::Frame frame = dialog_style::buildFrame(
        this, QStringLiteral("verticalLayout"), QStringLiteral("labelTitle"), QStringLiteral("toolButtonClose"),
        QRect(400, 7, 33, 21), QStringLiteral("QWidget#widget_2{background-color:#333333;}"));
    m_title = frame.title;
    QWidget* body = frame.body;

    m_version = new QLabel(body);
    m_version->setObjectName(QStringLiteral("label_UpdateTitle"));
    m_version->setGeometry(20, 11, 400, 20);
    // The version comes from the update server: shown as it is, never as markup.
    m_version->setTextFormat(Qt::PlainText);

    // A QTextEdit that never takes rich text: the notes arrive from the network.
    m_notes = new QTextEdit(body);
    m_notes->setObjectName(QStringLiteral("textEdit_UpdateDesc"));
    m_notes->setGeometry(20, 45, 400, 170);
    m_notes->setAcceptRichText(false);
    m_notes->setStyleSheet(
        QStringLiteral("QTextEdit{\n  background-color:Transparent;\n  color:#bababa;\n  font: 13px;\n"
                       "  border: 1px solid   #383838;\n  width:70px;\n  height :25px; \n  border-radius:2px;\n"
                       "  top:2px;\n}"));

    auto* strip = new QWidget(body);
    strip->setObjectName(QStringLiteral("layoutWidget"));
    strip->setGeometry(21, 233, 401, 27);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setObjectName(QStringLiteral("horizontalLayout"));
    stripLayout->setSpacing(10);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_ignore = new QPushButton(strip);
    m_ignore->setObjectName(QStringLiteral("pushButton_Ignore"));
    m_later = new QPushButton(strip);
    m_later->setObjectName(QStringLiteral("pushButton_Later"));
    m_update = new QPushButton(strip);
    m_update->setObjectName(QStringLiteral("pushButton_Update"));
    // The expanding spacer added before the buttons pushes all three to the strip's right end.
    for (QPushButton* b : {m_ignore, m_later, m_update}) {
        b->setMinimumSize(60, 25);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setStyleSheet(QString::fromLatin1(dialog_style::kButton));
        stripLayout->addWidget(b);
    }

    // Must follow widget creation, as it writes into m_title and the three buttons.
    retranslateUi();
    // Links each on_<objectName>_clicked slot by name. Renaming pushButton_Ignore,
    // pushButton_Later, pushButton_Update or toolButtonClose leaves that button unconnected.
    QMetaObject::connectSlotsByName(this);
}

void UpdateNotifyWindow::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("UpdateNotifyWindow", "UpdateNotifyWindow"));
    m_title->setText(QCoreApplication::translate("UpdateNotifyWindow", "Update"));
    m_ignore->setText(QCoreApplication::translate("UpdateNotifyWindow", "Ignore Update"));
    m_later->setText(QCoreApplication::translate("UpdateNotifyWindow", "Update Later"));
    m_update->setText(QCoreApplication::translate("UpdateNotifyWindow", "Update Now"));
}
