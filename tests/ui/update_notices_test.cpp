// What the window shows for each answer of the update check, answered as the
// user would: the offer with and without Ignore, Ignore remembered, "up to
// date", and the failure notice in both languages.

#include "tests/ui/dialog_answerer.h"
#include "tests/widgets/widgets_test_support.h"
#include "ui/InterfaceLanguage.h"
#include "ui/UpdateNotices.h"
#include "widgets/UpdateNotifyWindow.h"

#include <QDesktopServices>
#include <QSettings>
#include <QTextEdit>
#include <QUrl>

namespace {

// Takes the download page that Update Now hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // Each URL handed to the catcher during one case; a case expects one URL after Update Now and
    // none otherwise.
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this slot by the name "open" given to setUrlHandler, so renaming it
    // breaks the catch.
    void open(const QUrl& url) { urls << url; }
};

UpdateAnswer answerWith(UpdateAnswer::Notice notice)
{
    UpdateAnswer answer;
    answer.automatic = notice == UpdateAnswer::Notice::Offer;
    answer.notice = notice;
    answer.versionCode = 1300;
    answer.versionName = QStringLiteral("1.3.0.0");
    answer.description = QStringLiteral("Faster export.");
    return answer;
}

// Records the release notes the offer shows when it comes up.
class NotesReader : public QObject {
public:
    // The filter sits on the application, so it sees the Show event of the window that
    // showUpdateNotice creates; the destructor takes it off so filters from earlier cases don't
    // pile up.
    NotesReader() { qApp->installEventFilter(this); }
    ~NotesReader() override { qApp->removeEventFilter(this); }
    QStringList notes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The notes are read from the window's text edit at the moment the window is shown.
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("UpdateNotifyWindow"))
            if (const auto* edit = watched->findChild<QTextEdit*>(QStringLiteral("textEdit_UpdateDesc")))
                notes << edit->toPlainText();
        // Returning false lets the Show event still reach the window.
        return false;
    }
};

}  // namespace

class UpdateNoticesTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init before each test slot, so each test starts without a stored
    // "Version_Ignore".
    void init() { QSettings().clear(); }

    void offersAsTheAnswerSays()
    {
        using Notice = UpdateAnswer::Notice;
        const QStringList all{QStringLiteral("pushButton_Ignore"), QStringLiteral("pushButton_Later"),
                              QStringLiteral("pushButton_Update")};
        struct Case {
            const char* name;
            Notice notice;
            const char* button;   // clicked
            QStringList buttons;  // shown
            QVariant ignored;     // "Version_Ignore" afterwards
            bool pageOpened;
        };
        const Case cases[] = {
            {"start-up, Ignore", Notice::Offer, "pushButton_Ignore", all, QStringLiteral("1.3.0.0"), false},
            {"start-up, Later", Notice::Offer, "pushButton_Later", all, QVariant(), false},
            {"start-up, Update Now", Notice::Offer, "pushButton_Update", all, QVariant(), true},
            {"manual",
             Notice::OfferManual,
             "pushButton_Update",
             {QStringLiteral("pushButton_Update")},
             QVariant(),
             true},
        };
        for (const Case& c : cases) {
            // Cleared per case as well: the Ignore case stores "Version_Ignore", and the cases
            // after it expect the key absent.
            QSettings().clear();
            UrlCatcher catcher;
            // While registered, any https URL opened through QDesktopServices lands in
            // catcher.urls instead of a browser; it is unregistered before the checks run.
            QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
            DialogAnswerer answerer("UpdateNotifyWindow", "label_UpdateTitle", c.button);
            UpdateCheck check;
            showUpdateNotice(nullptr, check, answerWith(c.notice));
            QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

            QVERIFY2(answerer.texts.size() == 1, c.name);
            QVERIFY2(answerer.texts.first().contains(QLatin1String("1.3.0.0")), c.name);
            // Sorted so the check ignores layout order; `all` is already in sorted order (Ignore,
            // Later, Update).
            QStringList shown = answerer.visibleButtons;
            shown.sort();
            QVERIFY2(shown == c.buttons, qPrintable(QLatin1String(c.name) + QLatin1String(": ") + shown.join(',')));
            // An invalid QVariant means the key was never written; only the Ignore case expects
            // the version name stored.
            QVERIFY2(QSettings().value(QStringLiteral("Version_Ignore")) == c.ignored, c.name);
            QVERIFY2(catcher.urls.size() == (c.pageOpened ? 1 : 0), c.name);
        }
    }

    // Notes of any size from the server come up cut to a readable length,
    // with a mark that there was more; short notes come up whole.
    void notesAreCutToAReadableLength()
    {
        // 300000 characters with no line break, so cutting by lines alone cannot shorten it.
        const QString line(300000, QLatin1Char('x'));
        struct Case {
            const char* name;
            QString description;
            bool cut;
        };
        // "many lines" is 30000 × 10 = 300000 characters in short lines.
        const Case cases[] = {
            {"short", QStringLiteral("Faster export.\nNew lenses."), false},
            {"one huge line", line, true},
            {"many lines", QStringLiteral("New lens.\n").repeated(30000), true},
        };
        for (const Case& c : cases) {
            NotesReader reader;
            DialogAnswerer answerer("UpdateNotifyWindow", "label_UpdateTitle", "pushButton_Later");
            UpdateAnswer answer = answerWith(UpdateAnswer::Notice::Offer);
            answer.description = c.description;
            UpdateCheck check;
            showUpdateNotice(nullptr, check, answer);
            QVERIFY2(reader.notes.size() == 1, c.name);
            const QString shown = reader.notes.first();
            if (!c.cut) {
                QVERIFY2(shown == c.description, c.name);
                continue;
            }
            // The cut notes must fit the window's limit and end with the ellipsis U+2026.
            QVERIFY2(shown.size() <= UpdateNotifyWindow::kMaxNotesChars,
                     qPrintable(QStringLiteral("%1: %2 characters").arg(c.name).arg(shown.size())));
            QVERIFY2(shown.endsWith(QChar(0x2026)), c.name);
            // Dropping the last two characters (the ellipsis and one more) must leave a prefix of
            // the server's notes, so the cut may change one character before the mark.
            QVERIFY2(c.description.startsWith(shown.left(shown.size() - 2)), c.name);
        }
    }

    void promptsAsTheAnswerSays()
    {
        using Notice = UpdateAnswer::Notice;
        struct Case {
            const char* language;  // catalogues in force
            Notice notice;
            QStringList texts;  // of the prompts shown
        };
        const Case cases[] = {
            {"en", Notice::UpToDate, {QStringLiteral("Orvica Studio is up to date!")}},
            {"zh", Notice::UpToDate, {QStringLiteral("Orvica Studio 已是最新版本！")}},
            {"en", Notice::Failed, {QStringLiteral("Could not reach the update server. Please try again later.")}},
            {"zh", Notice::Failed, {QStringLiteral("无法连接升级服务器，请稍后再试。")}},
            {"en", Notice::None, {}},
        };
        for (const Case& c : cases) {
            InterfaceCatalogues catalogues;
            // Any language but "zh" installs the English catalogues.
            catalogues.install(qstrcmp(c.language, "zh") == 0 ? LanguageChinese : LanguageEnglish);
            DialogAnswerer answerer("PromptWindow", "LabInfo", "pushButton_YES");
            UpdateCheck check;
            showUpdateNotice(nullptr, check, answerWith(c.notice));
            // Comparing the whole list also fails on an extra or a repeated prompt.
            QCOMPARE(answerer.texts, c.texts);
        }
    }
};

WIDGETS_TEST_MAIN(UpdateNoticesTest)
#include "update_notices_test.moc"
