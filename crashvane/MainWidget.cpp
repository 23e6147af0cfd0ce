/*
 * Drives the crash-report form: at start it hides the progress bar, the restart button and the
 * three failure labels, and it turns button clicks and edits into signals (sendDump, the two
 * restart requests, commentChanged, emailAdressChanged). Outcomes come back through slots that
 * show one label and enable Quit again. The details text is built from command-line entries 2 to 5
 * and 8, the e-mail and comment fields and the end of the log file. Progress arrives as 64-bit
 * byte counts and is scaled to fit the int-based bar. The application font is loaded once, from a
 * file in the executable's directory.
 */
#include "crashvane/MainWidget.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QTextStream>

#include <climits>

#include "crashvane/DetailDialog.h"
#include "ui_MainWidget.h"

MainWidget::MainWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::MainWidget), m_detailDialog(nullptr), m_commentEdited(false)
{
    ui->setupUi(this);
    setApplicationFont();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    ui->progressBar->hide();
    ui->restartButton->hide();
    ui->uploadFailedLabel->hide();
    ui->logUnreadableLabel->hide();
    ui->logEmptyLabel->hide();

    connect(ui->restartButton, &QPushButton::clicked, this, &MainWidget::onRestartButtonClicked);
    connect(ui->quitButton, &QPushButton::clicked, this, &MainWidget::onQuitButtonClicked);
    connect(ui->detailButton, &QPushButton::clicked, this, &MainWidget::showDetails);
    connect(ui->commentTextEdit, &QTextEdit::textChanged, this, &MainWidget::onCommentTextChanged);
    // textEdited, not textChanged: only the user's edits are forwarded.
    connect(ui->emailLineEdit, &QLineEdit::textEdited, this, &MainWidget::emailAdressChanged);
}

MainWidget::~MainWidget()
{
    delete ui;
}

QString MainWidget::argumentAt(int index)
{
    const QStringList arguments = QCoreApplication::arguments();
    return index >= 0 && index < arguments.size() ? arguments.at(index) : QString();
}

void MainWidget::onQuitButtonClicked()
{
    // Quit stays disabled while a send may be running, so a second click cannot start another one;
    // showUploadFailed, showLogUnreadable and showLogEmpty enable it again, and the labels of an
    // earlier attempt are hidden first.
    ui->quitButton->setEnabled(false);
    ui->uploadFailedLabel->hide();
    ui->logUnreadableLabel->hide();
    ui->logEmptyLabel->hide();
    if (ui->sendDumpCheckBox->isChecked())
        emit sendDump();
    else
        QCoreApplication::quit();
}

void MainWidget::onRestartButtonClicked()
{
    if (ui->sendDumpCheckBox->isChecked())
        emit restartCrashedApplicationAndSendDump();
    else
        emit restartCrashedApplication();
}

void MainWidget::onCommentTextChanged()
{
    // Set by any change, even one that leaves the comment empty; detailsText adds a Comments line
    // only once this is true.
    m_commentEdited = true;
    emit commentChanged(ui->commentTextEdit->toPlainText());
}

void MainWidget::updateProgress(qlonglong bytesSent, qlonglong bytesTotal)
{
    // A progress bar counts in int; larger transfers are scaled down alike.
    qlonglong divisor = 1;
    // Example: a bytesTotal of 5,000,000,000 is above INT_MAX (2,147,483,647). A divisor of 2
    // leaves 2,500,000,000, which is still too large, and a divisor of 4 gives 1,250,000,000. The
    // bar's maximum becomes 1,250,000,000 and its value bytesSent / 4.
    while (bytesTotal / divisor > INT_MAX || bytesSent / divisor > INT_MAX)
        divisor *= 2;
    // The maximum first: a value beyond the old maximum would be ignored.
    ui->progressBar->setMaximum(static_cast<int>(bytesTotal / divisor));
    ui->progressBar->setValue(static_cast<int>(bytesSent / divisor));
}

void MainWidget::showUploadFailed()
{
    ui->uploadFailedLabel->show();
    ui->quitButton->setEnabled(true);
}

void MainWidget::showLogUnreadable()
{
    ui->logUnreadableLabel->show();
    ui->quitButton->setEnabled(true);
}

void MainWidget::showLogEmpty()
{
    ui->logEmptyLabel->show();
    ui->quitButton->setEnabled(true);
}

void MainWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void MainWidget::showDetails()
{
    if (!m_detailDialog) {
        m_detailDialog = new DetailDialog(this);
        // The dialog takes the form's size at the first click and keeps it from then on.
        m_detailDialog->setFixedSize(width(), height());
        m_detailDialog->setWindowTitle(QStringLiteral("Orvica Studio"));
        // Built once: later clicks show the text of the first click.
        m_detailDialog->setText(detailsText());
    }
    // A visible dialog may be minimised; showNormal brings it back to its normal state.
    if (m_detailDialog->isVisible())
        m_detailDialog->showNormal();
    else
        m_detailDialog->show();
}

QString MainWidget::detailsText() const
{
    QString text = tr("We specifically send the following information:\n\n");
    // Entries are read by position: 2 is the startup time, 3 the product name, 4 the version, 5
    // the add-ons and 8 the log path. A missing entry gives an empty value.
    text += QStringLiteral("StartupTime: %1\n").arg(argumentAt(2));
    text += QStringLiteral("Vendor: %1\n").arg(QStringLiteral("Qt Project"));
    text += QStringLiteral("InstallTime: %1\n").arg(QStringLiteral("0"));
    text += QStringLiteral("Add-ons: %1\n").arg(argumentAt(5));
    text += QStringLiteral("BuildID: %1\n").arg(QStringLiteral("0"));
    text += QStringLiteral("SecondsSinceLastCrash: %1\n").arg(QStringLiteral("0"));
    text += QStringLiteral("ProductName: %1\n").arg(argumentAt(3));
    text += QStringLiteral("URL: %1\n").arg(QString());
    text += QStringLiteral("Theme: %1\n").arg(QString());
    text += QStringLiteral("Version: %1\n").arg(argumentAt(4));
    // The crash time is taken when the text is built, in seconds since the epoch; it does not come
    // from the command line.
    text += QStringLiteral("CrashTime: %1\n").arg(QDateTime::currentSecsSinceEpoch());
    const QString email = ui->emailLineEdit->text();
    if (!email.isEmpty())
        text += tr("Email: %1\n").arg(email);
    if (m_commentEdited)
        text += tr("Comments: %1\n").arg(ui->commentTextEdit->toPlainText());
    text +=
        tr("In addition, we send a Microsoft Minidump file, which contains information about this "
           "computer, such as the operating system and CPU, and most importantly, it contains the "
           "stacktrace, which is an internal structure that shows where the program crashed. This "
           "information will help us to identify the cause of the crash and to fix it.\n");
    const QString log = readLogFile(argumentAt(8));
    if (!log.isEmpty())
        text += QStringLiteral("Log: %1").arg(log);
    return text;
}

QString MainWidget::readLogFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // Only the end of the file is read: the run log of a long export is
    // megabytes, and a text view laid out over all of it stalls or fails.
    // The first line of the window is most likely cut, so it is skipped.
    const qint64 size = file.size();
    if (size > kLogTailBytes) {
        if (!file.seek(size - kLogTailBytes))
            return QString();
        const QByteArray head = file.peek(kLogTailBytes);
        // Example: with a newline at offset 40 of the window, reading starts 41 bytes in. A window
        // with no newline, or whose only newline is its last byte, is read whole.
        const int lineEnd = head.indexOf('\n');
        if (lineEnd >= 0 && lineEnd + 1 < head.size())
            file.seek(size - kLogTailBytes + lineEnd + 1);
    }
    QTextStream stream(&file);
    QString joined;
    QString line;
    // readLineInto drops each line ending, so the lines are joined with nothing between them.
    while (stream.readLineInto(&line))
        joined += line;
    return joined;
}

QString MainWidget::loadApplicationFontFamily(const QString& path)
{
    // The static is set up on the first call only: that call's path is loaded, and later calls
    // return its family whatever path they pass. The family is empty when the font could not be
    // added.
    static const QString family = [&path] {
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

void MainWidget::setApplicationFont()
{
    const QString family =
        loadApplicationFontFamily(QApplication::applicationDirPath() + "/SourceHanSansCN-Regular.ttf");
    QFont font(family);
    font.setPixelSize(13);
    QApplication::setFont(font);
}
