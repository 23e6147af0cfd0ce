// The report form under a real X server: texts in English and Chinese, the
// details text, the signals that drive the upload, and screenshots of the form
// and its details window kept in the test's build folder.

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

#include <memory>

#include "crashvane/DetailDialog.h"
#include "crashvane/MainWidget.h"
#include "tests/crashvane/qtest_main.h"

namespace {

// Points inside the window that the program test clicks; kept here so that a
// change of the form that moves a button fails in one obvious place.
const QPoint kConfirmPoint(375, 470);
// Each point is compared with childAt in englishFormAsBuilt, or in detailsAreBuiltOnceAndReopen
// for the details window.
const QPoint kClosePoint(421, 16);
const QPoint kEmailPoint(250, 110);
const QPoint kDetailsPoint(222, 137);
const QPoint kDetailsClosePoint(393, 476);  // in the details window

// The two-line log fixture written in main, passed as the last command-line argument, and read
// directly by readLogFileJoinsLines.
QString g_logPath;

// A missing child aborts the whole run with its name, instead of crashing later on a null pointer.
template <typename T>
T* child(QWidget& w, const char* name)
{
    T* found = w.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// The image is grabbed from the screen, so the window must be exposed and painted first; a QVERIFY
// failure here returns only from this helper, but it still marks the test as failed.
void saveScreenshot(QWidget& w, const QString& name)
{
    const QPixmap shot = w.screen()->grabWindow(w.winId());
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QStringLiteral(CRASHVANE_TEST_OUTPUT_DIR "/") + name));
}

// A snapshot of every text the user sees, so that the English and Chinese forms can be compared
// field by field.
struct VisibleTexts {
    QString title, header, problem, hint, email, emailHint, details, commentHint, send, confirm;
};

VisibleTexts visibleTexts(QWidget& w)
{
    return {w.windowTitle(),
            child<QLabel>(w, "mainWidgetTopLabel_2")->text(),
            child<QLabel>(w, "mainWidgetTopLabel")->text(),
            child<QLabel>(w, "label_2")->text(),
            child<QLabel>(w, "label_3")->text(),
            child<QLineEdit>(w, "emailLineEdit")->placeholderText(),
            child<QPushButton>(w, "detailButton")->text(),
            child<QTextEdit>(w, "commentTextEdit")->placeholderText(),
            child<QCheckBox>(w, "sendDumpCheckBox")->text(),
            child<QPushButton>(w, "quitButton")->text()};
}

// Clicks Details and returns the browser's plain text, or an empty string if no DetailDialog child
// exists.
QString detailsOf(MainWidget& w)
{
    QTest::mouseClick(child<QPushButton>(w, "detailButton"), Qt::LeftButton);
    auto* dialog = w.findChild<DetailDialog*>();
    if (!dialog)
        return QString();
    return dialog->findChild<QTextBrowser*>()->toPlainText();
}

}  // namespace

class MainWidgetTest : public QObject {
    Q_OBJECT

private slots:
    // Every test function gets a fresh window, so typed text, dialogs and language do not carry
    // over between tests.
    void init() { m_window.reset(new MainWidget); }
    void cleanup()
    {
        // The window is destroyed first; then the translators added by installCatalogue are
        // removed and deleted, so the next test starts in English.
        m_window.reset();
        for (QTranslator* t : m_translators)
            QCoreApplication::removeTranslator(t);
        qDeleteAll(m_translators);
        m_translators.clear();
    }

    void englishFormAsBuilt()
    {
        MainWidget& w = *m_window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        const VisibleTexts t = visibleTexts(w);
        QCOMPARE(t.title, QStringLiteral("Orvica Studio Feedback"));
        QCOMPARE(t.header, QStringLiteral("Orvica Studio Feedback"));
        QCOMPARE(t.problem, QStringLiteral("Orvica Studio has encountered a problem during use"));
        QCOMPARE(t.hint, QStringLiteral("You can send us a crash report in order to help us diagnose "
                                        "and fix the problem."));
        QCOMPARE(t.email, QStringLiteral("Email"));
        QCOMPARE(t.emailHint, QStringLiteral("Enter here your email (optional)"));
        QCOMPARE(t.details, QStringLiteral("Details"));
        QCOMPARE(t.commentHint, QStringLiteral("Please describe what you did before it crashed"));
        QCOMPARE(t.send, QStringLiteral("Send Error Report"));
        QCOMPARE(t.confirm, QStringLiteral("Confirm"));

        // The form has a fixed 445 x 499 size and no frame; the report box starts ticked, while
        // the progress bar, Restart button and failure message start hidden.
        QCOMPARE(w.size(), QSize(445, 499));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(child<QCheckBox>(w, "sendDumpCheckBox")->isChecked());
        QVERIFY(!child<QProgressBar>(w, "progressBar")->isVisible());
        QVERIFY(!child<QPushButton>(w, "restartButton")->isVisible());
        QVERIFY(!child<QLabel>(w, "uploadFailedLabel")->isVisible());
        QVERIFY(child<QTextEdit>(w, "commentTextEdit")->overwriteMode());
        QCOMPARE(QApplication::font().pixelSize(), 13);

        // The fixed click points must land on their widgets, so a layout change fails here.
        QCOMPARE(w.childAt(kConfirmPoint), child<QWidget>(w, "quitButton"));
        QCOMPARE(w.childAt(kClosePoint), child<QWidget>(w, "toolButton"));
        QCOMPARE(w.childAt(kEmailPoint), child<QWidget>(w, "emailLineEdit"));
        QCOMPARE(w.childAt(kDetailsPoint), child<QWidget>(w, "detailButton"));

        saveScreenshot(w, QStringLiteral("crashvane_form_en.png"));
    }

    void detailsText_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("expectedEmailLine");
        QTest::addColumn<QString>("expectedCommentLine");
        // The e-mail and comment lines appear only when text was typed, and a comment keeps its
        // line break.
        QTest::newRow("nothing typed") << ""
                                       << ""
                                       << ""
                                       << "";
        QTest::newRow("e-mail only") << "me@example.org"
                                     << ""
                                     << "Email: me@example.org\n"
                                     << "";
        QTest::newRow("both, comment of two lines") << "me@example.org"
                                                    << "first\nsecond"
                                                    << "Email: me@example.org\n"
                                                    << "Comments: first\nsecond\n";
    }

    void detailsText()
    {
        QFETCH(QString, email);
        QFETCH(QString, comment);
        QFETCH(QString, expectedEmailLine);
        QFETCH(QString, expectedCommentLine);
        MainWidget& w = *m_window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // keyClicks types the e-mail the way a user would, while the comment is set directly.
        if (!email.isEmpty())
            QTest::keyClicks(child<QLineEdit>(w, "emailLineEdit"), email);
        if (!comment.isEmpty())
            child<QTextEdit>(w, "commentTextEdit")->setPlainText(comment);

        // The crash time must lie between the seconds read before and after opening Details; its
        // line is then placed into the expected text unchanged.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QString text = detailsOf(w);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        const int crashTimeAt = text.indexOf(QStringLiteral("CrashTime: "));
        QVERIFY(crashTimeAt > 0);
        const QString crashTimeLine = text.mid(crashTimeAt).section('\n', 0, 0);
        // mid(11) skips the 11 characters of "CrashTime: ".
        const qint64 crashTime = crashTimeLine.mid(11).toLongLong();
        QVERIFY(crashTime >= before && crashTime <= after);

        // StartupTime, ProductName, Version and Add-ons come from the command line built in main;
        // the log line holds the fixture's two lines joined without a separator.
        const QString expected = QStringLiteral(
                                     "We specifically send the following information:\n\n"
                                     "StartupTime: 1700000000\n"
                                     "Vendor: Qt Project\n"
                                     "InstallTime: 0\n"
                                     "Add-ons: plugin-a;plugin-b\n"
                                     "BuildID: 0\n"
                                     "SecondsSinceLastCrash: 0\n"
                                     "ProductName: OrvicaStudio\n"
                                     "URL: \n"
                                     "Theme: \n"
                                     "Version: 1.2.1.10\n") +
                                 crashTimeLine + '\n' + expectedEmailLine + expectedCommentLine +
                                 QStringLiteral(
                                     "In addition, we send a Microsoft Minidump file, which contains information "
                                     "about this computer, such as the operating system and CPU, and most "
                                     "importantly, it contains the stacktrace, which is an internal structure "
                                     "that shows where the program crashed. This information will help us to "
                                     "identify the cause of the crash and to fix it.\n"
                                     "Log: first log linesecond log line 中文");
        QCOMPARE(text, expected);

        auto* dialog = w.findChild<DetailDialog*>();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Orvica Studio"));
        // The details window is as large as the form and is not modal.
        QCOMPARE(dialog->size(), w.size());
        QVERIFY(!dialog->isModal());
    }

    void detailsAreBuiltOnceAndReopen()
    {
        MainWidget& w = *m_window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString first = detailsOf(w);
        auto* dialog = w.findChild<DetailDialog*>();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        saveScreenshot(*dialog, QStringLiteral("crashvane_details_en.png"));
        // The Close button must sit at the fixed point inside the details window.
        QCOMPARE(dialog->childAt(kDetailsClosePoint),
                 dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close));

        // Close hides the window; a later click shows the text of the first one,
        // even after the e-mail box changed.
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QTest::keyClicks(child<QLineEdit>(w, "emailLineEdit"), QStringLiteral("late@example.org"));
        QCOMPARE(detailsOf(w), first);
        QVERIFY(dialog->isVisible());
        // Only one details window is ever created.
        QCOMPARE(w.findChildren<DetailDialog*>().size(), 1);
    }

    void emailEditsAreForwardedKeystrokeByKeystroke()
    {
        MainWidget& w = *m_window;
        QSignalSpy spy(&w, &MainWidget::emailAdressChanged);
        QTest::keyClicks(child<QLineEdit>(w, "emailLineEdit"), QStringLiteral("a@b"));
        // Each of the three keystrokes emits the signal once, and the last one carries the whole
        // text "a@b".
        QCOMPARE(spy.size(), 3);
        QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("a@b"));

        // Neither a programmatic change nor a re-translation is a user's edit.
        child<QLineEdit>(w, "emailLineEdit")->setText(QStringLiteral("x@y"));
        installCatalogue(QStringLiteral("crashvane_zh.qm"));
        // Neither setText nor the catalogue change emitted the signal again.
        QCOMPARE(spy.size(), 3);
    }

    void chineseCatalogueAppliedAfterShow()
    {
        MainWidget& w = *m_window;
        // The spy is created before show, so it also counts a change caused by the later
        // re-translation.
        QSignalSpy comments(&w, &MainWidget::commentChanged);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const VisibleTexts english = visibleTexts(w);

        installCatalogue(QStringLiteral("crashvane_zh.qm"));
        const VisibleTexts chinese = visibleTexts(w);
        QCOMPARE(chinese.title, QStringLiteral("Orvica Studio 问题反馈"));
        QCOMPARE(chinese.confirm, QStringLiteral("确定"));
        // Every visible text has its Chinese form.
        const QStringList before = {english.header,    english.problem, english.hint,        english.email,
                                    english.emailHint, english.details, english.commentHint, english.send};
        const QStringList after = {chinese.header,    chinese.problem, chinese.hint,        chinese.email,
                                   chinese.emailHint, chinese.details, chinese.commentHint, chinese.send};
        // Each text must differ from its English form and contain at least one CJK unified
        // ideograph (U+4E00 to U+9FFF).
        for (int i = 0; i < before.size(); ++i) {
            QVERIFY2(after[i] != before[i], qPrintable(before[i]));
            QVERIFY2(after[i].contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))),
                     qPrintable(after[i]));
        }

        // So has every message shown after Confirm.
        for (const char* name : {"uploadFailedLabel", "logUnreadableLabel", "logEmptyLabel"})
            QVERIFY2(
                child<QLabel>(w, name)->text().contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))),
                name);

        // Re-applying the comment box's initial content counts as a change.
        QCOMPARE(comments.size(), 1);
        // The one change counted carries an empty string.
        QCOMPARE(comments.at(0).at(0).toString(), QString());
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(50);  // let the re-laid-out texts paint before the grab
        saveScreenshot(w, QStringLiteral("crashvane_form_zh.png"));
        w.showLogEmpty();
        QTest::qWait(50);  // let the message paint before the grab
        saveScreenshot(w, QStringLiteral("crashvane_form_log_empty_zh.png"));

        // The first click on Details happens only after the switch, so the text is built in
        // Chinese.
        const QString details = detailsOf(w);
        QVERIFY(details.startsWith(QStringLiteral("我们会发送以下信息：\n\n")));
        QVERIFY(details.contains(QStringLiteral("\n描述：\n")));
        auto* dialog = w.findChild<DetailDialog*>();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        saveScreenshot(*dialog, QStringLiteral("crashvane_details_zh.png"));
    }

    void englishCatalogueKeepsEnglishTexts()
    {
        MainWidget& w = *m_window;
        w.show();
        // Loading the English catalogue after show must leave the built-in texts as they are.
        installCatalogue(QStringLiteral("crashvane_en.qm"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvica Studio Feedback"));
        QCOMPARE(child<QPushButton>(w, "quitButton")->text(), QStringLiteral("Confirm"));
    }

    void confirmWithReportTickedSendsOnce()
    {
        MainWidget& w = *m_window;
        w.show();
        QSignalSpy sends(&w, &MainWidget::sendDump);
        auto* confirm = child<QPushButton>(w, "quitButton");
        QTest::mouseClick(confirm, Qt::LeftButton);
        // The second click comes after Confirm was disabled, so only one send is counted.
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(sends.size(), 1);
        QVERIFY(!confirm->isEnabled());

        // A failed upload is shown, and the user may confirm again.
        w.showUploadFailed();
        QVERIFY(child<QLabel>(w, "uploadFailedLabel")->isVisible());
        QVERIFY(confirm->isEnabled());
        // Confirming again sends once more and hides the failure message.
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(sends.size(), 2);
        QVERIFY(!child<QLabel>(w, "uploadFailedLabel")->isVisible());

        // No log to send: said so, and Confirm is usable again.
        w.showLogUnreadable();
        QVERIFY(child<QLabel>(w, "logUnreadableLabel")->isVisible());
        QVERIFY(confirm->isEnabled());
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        saveScreenshot(w, QStringLiteral("crashvane_form_log_unreadable.png"));
        QCOMPARE(w.childAt(kConfirmPoint), confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(sends.size(), 3);
        QVERIFY(!child<QLabel>(w, "logUnreadableLabel")->isVisible());

        // An empty log: the same, with its own reason.
        w.showLogEmpty();
        QVERIFY(child<QLabel>(w, "logEmptyLabel")->isVisible());
        QVERIFY(confirm->isEnabled());
        QTest::qWait(50);  // let the message paint before the grab
        saveScreenshot(w, QStringLiteral("crashvane_form_log_empty.png"));
        QCOMPARE(w.childAt(kConfirmPoint), confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(sends.size(), 4);
        QVERIFY(!child<QLabel>(w, "logEmptyLabel")->isVisible());
    }

    void confirmWithReportClearedEndsTheProgram()
    {
        MainWidget& w = *m_window;
        w.show();
        QSignalSpy sends(&w, &MainWidget::sendDump);
        auto* box = child<QCheckBox>(w, "sendDumpCheckBox");
        // The click lands 12 px from the left edge at mid-height, instead of QTest's default point
        // at the centre of the widget.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(12, box->height() / 2));
        QVERIFY(!child<QCheckBox>(w, "sendDumpCheckBox")->isChecked());
        // The click is queued to run inside exec below; with the box cleared, Confirm must end the
        // event loop with 0 and send nothing, and the watchdog's 99 reports a hang instead.
        QTimer::singleShot(0, &w, [&w] { QTest::mouseClick(child<QPushButton>(w, "quitButton"), Qt::LeftButton); });
        QTimer watchdog;
        watchdog.callOnTimeout([] { QCoreApplication::exit(99); });
        watchdog.start(30000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(sends.size(), 0);
    }

    void progressIsKeptInTheBar()
    {
        MainWidget& w = *m_window;
        auto* bar = child<QProgressBar>(w, "progressBar");
        struct Case {
            qlonglong sent, total;
            int value, maximum;
        };
        // The third case is larger than int can hold: 6e9 halves to 3e9, which is still above
        // 2147483647, and then to 1.5e9, which fits.
        const Case cases[] = {
            {1000, 5000, 1000, 5000},
            {5000, 5000, 5000, 5000},
            // Beyond int: both halved until they fit.
            {6000000000LL, 6000000000LL, 1500000000, 1500000000},
        };
        for (const Case& c : cases) {
            w.updateProgress(c.sent, c.total);
            QCOMPARE(bar->maximum(), c.maximum);
            QCOMPARE(bar->value(), c.value);
        }
        // The window is never shown, so the bar stays hidden while its values change.
        QVERIFY(!bar->isVisible());
    }

    void readLogFileJoinsLines()
    {
        // Lines are joined without any separator, and the UTF-8 text is decoded; a missing file
        // gives an empty string.
        QCOMPARE(MainWidget::readLogFile(g_logPath), QStringLiteral("first log linesecond log line 中文"));
        QCOMPARE(MainWidget::readLogFile(QStringLiteral("/nonexistent/log.txt")), QString());
    }

    // However large the log, Details gets its last lines, whole, within a
    // bound: a log of hundreds of megabytes once made the details window
    // crash. The large files are sparse, so they cost no time to make.
    void readLogFileKeepsABoundedTail_data()
    {
        QTest::addColumn<qint64>("hole");  // bytes of NUL (and a line end) before the lines
        QTest::addColumn<int>("lines");    // text lines after the hole
        QTest::newRow("64 MiB hole, two lines") << qint64(64) * 1024 * 1024 << 2;
        QTest::newRow("lines only, well over the bound") << qint64(0) << 40000;
        QTest::newRow("64 MiB hole, then many lines") << qint64(64) * 1024 * 1024 << 40000;
    }

    void readLogFileKeepsABoundedTail()
    {
        QFETCH(qint64, hole);
        QFETCH(int, lines);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Resizing makes the NUL hole without writing it, so even 64 MiB costs nothing to make.
        QVERIFY(file.resize(hole));
        QVERIFY(file.seek(hole));
        if (hole > 0)
            QVERIFY(file.write("\n") == 1);  // earlier runs' text ends its line
        QString joined;
        for (int i = 0; i < lines; ++i) {
            const QString line = QStringLiteral("I1212 10:00:%1 frame %2 written 中文").arg(i % 60).arg(i);
            QVERIFY(file.write(line.toUtf8() + '\n') > 0);
            joined += line;
        }
        file.close();

        const QString tail = MainWidget::readLogFile(path);
        // The tail must stay within the bound, start with a whole line and be a suffix of the
        // written text, ending with the last line.
        QVERIFY2(tail.size() <= MainWidget::kLogTailBytes, qPrintable(QString::number(tail.size())));
        QVERIFY(tail.startsWith(QStringLiteral("I1212 10:00:")));  // a whole first line
        QVERIFY(joined.endsWith(tail));
        QVERIFY(tail.endsWith(QStringLiteral("frame %1 written 中文").arg(lines - 1)));
        // When all the text fits in half the bound, nothing may be dropped, as in the two-line
        // case.
        if (joined.toUtf8().size() <= MainWidget::kLogTailBytes / 2)
            QCOMPARE(tail, joined);
    }

private:
    // Loads a catalogue from the test program's own folder and keeps the translator so that
    // cleanup can remove it.
    void installCatalogue(const QString& name)
    {
        auto* translator = new QTranslator;
        QVERIFY(translator->load(QCoreApplication::applicationDirPath() + '/' + name));
        QVERIFY(QCoreApplication::installTranslator(translator));
        m_translators << translator;
        // The application posts the language change to every window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    }

    // Recreated by init for each test function and destroyed by cleanup.
    std::unique_ptr<MainWidget> m_window;
    QList<QTranslator*> m_translators;
};

int main(int argc, char* argv[])
{
    QTemporaryDir dir;
    // Settings are kept inside the temporary folder for the run.
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/config"));
    g_logPath = dir.path() + "/logs/log.txt";
    QDir().mkpath(dir.path() + "/logs");
    QFile log(g_logPath);
    // Two lines, each ending in a newline, which readLogFileJoinsLines and the Details text expect
    // to see joined.
    if (!log.open(QIODevice::WriteOnly) || log.write("first log line\nsecond log line \xe4\xb8\xad\xe6\x96\x87\n") < 0)
        qFatal("cannot write the log fixture");
    log.close();

    // The command line OrvicaStudio passes, QtTest's own options after it.
    MainWidgetTest test;
    // The log path is the last argument; the Add-ons and Version lines of the Details text come
    // from this list.
    return execWithCommandLine(test, argc, argv,
                               {"", "1700000000", "OrvicaStudio", "1.2.1.10", "plugin-a;plugin-b", "7",
                                "/opt/orvica/OrvicaStudio", QFile::encodeName(g_logPath)});
}

#include "main_widget_test.moc"
