// The interface language: the stored choice read back, the menu's choice
// remembered, the catalogues of the form and of the dialogs switched as a
// pair, and the application font shipped beside the program.

#include "tests/widgets/widgets_test_support.h"
#include "ui/InterfaceLanguage.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFontInfo>
#include <QSettings>
#include <QWidget>

namespace {

QString formText(const char* source)
{
    return QCoreApplication::translate("OrvicaStudioClass", source);
}
QString promptText(const char* source)
{
    return QCoreApplication::translate("PromptWindow", source);
}
QString liveText(const char* source)
{
    return QCoreApplication::translate("OrvicaLiveClass", source);
}

// Counts the LanguageChange events a widget receives.
class LanguageWatcher : public QWidget {
public:
    int changes = 0;

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            ++changes;
        QWidget::changeEvent(event);
    }
};

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    void storedChoiceSelectsTheLanguage()
    {
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        const QLocale german(QLocale::German, QLocale::Germany);
        struct Case {
            const char* stored;
            int current;
            QLocale system;
            int language;
        };
        const Case cases[] = {
            {"ENGLISH", LanguageChinese, chinese, LanguageEnglish},
            {"english", LanguageChinese, chinese, LanguageEnglish},
            {"Chinese", LanguageEnglish, german, LanguageChinese},
            {"JANPANSE", LanguageChinese, chinese, LanguageJapanese},
            // Unknown text: the language stays as it was.
            {"klingon", LanguageChinese, german, LanguageChinese},
            {"JAPANESE", LanguageEnglish, chinese, LanguageEnglish},
            // Nothing stored: the system decides.
            {"", LanguageEnglish, chinese, LanguageChinese},
            {"", LanguageChinese, german, LanguageEnglish},
        };
        for (const Case& c : cases)
            QVERIFY2(languageFromSetting(QLatin1String(c.stored), c.current, c.system) == c.language, c.stored);
        for (int language : {LanguageChinese, LanguageEnglish, LanguageJapanese})
            QCOMPARE(languageFromSetting(languageSettingText(language), -1, german), language);
    }

    // Every switch leaves the catalogues of one language alone in force, for
    // the form, the dialogs and the live window alike, whatever was installed
    // before.
    void switchingInstallsOneLanguageAtATime()
    {
        InterfaceCatalogues catalogues;
        const int sequence[] = {LanguageEnglish, LanguageChinese, LanguageEnglish, LanguageJapanese,
                                LanguageChinese, LanguageChinese, LanguageJapanese};
        for (int language : sequence) {
            catalogues.install(language);
            const char* expectedHelp = language == LanguageEnglish ? "Help" : "帮助";
            QCOMPARE(formText("帮助"), QString::fromUtf8(expectedHelp));
            const QString upToDate = promptText("Orvica Studio is up to date!");
            if (language == LanguageChinese)
                QCOMPARE(upToDate, QStringLiteral("Orvica Studio 已是最新版本！"));
            else
                QCOMPARE(upToDate, QStringLiteral("Orvica Studio is up to date!"));
            QCOMPARE(formText("Select a media item to edit") == QStringLiteral("Select a media item to edit"),
                     language != LanguageChinese);
            QCOMPARE(liveText("首页"), language == LanguageEnglish ? QStringLiteral("Home") : QStringLiteral("首页"));
            QCOMPARE(liveText("Live"), language == LanguageChinese ? QStringLiteral("直播") : QStringLiteral("Live"));
        }
    }

    // Open widgets hear of the switch, so dialogs that retranslate on
    // LanguageChange follow it.
    void switchReachesOpenWidgets()
    {
        InterfaceCatalogues catalogues;
        LanguageWatcher watcher;
        watcher.show();
        QVERIFY(QTest::qWaitForWindowExposed(&watcher));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        const int before = watcher.changes;
        catalogues.install(LanguageEnglish);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QVERIFY(watcher.changes > before);
    }

    // The Language menu stores a choice at once and the next start restores
    // it; choosing the language in force writes and translates nothing.
    void menuChoiceIsRememberedAtTheNextStart()
    {
        QSettings().remove(QStringLiteral("Language"));
        LanguageWatcher watcher;
        watcher.show();
        QVERIFY(QTest::qWaitForWindowExposed(&watcher));
        {
            QSettings().setValue(QStringLiteral("Language"), QStringLiteral("english"));
            InterfaceLanguageSwitch start;
            start.restore();
            QCOMPARE(start.language(), int(LanguageEnglish));
            QCOMPARE(formText("帮助"), QStringLiteral("Help"));

            QSettings().remove(QStringLiteral("Language"));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
            const int before = watcher.changes;
            QVERIFY(!start.choose(LanguageEnglish));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
            QCOMPARE(watcher.changes, before);
            QVERIFY(!QSettings().contains(QStringLiteral("Language")));

            QVERIFY(start.choose(LanguageChinese));
            QCOMPARE(start.language(), int(LanguageChinese));
            QCOMPARE(QSettings().value(QStringLiteral("Language")).toString(), QStringLiteral("CHINESE"));
            QVERIFY(formText("Select a media item to edit") != QStringLiteral("Select a media item to edit"));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
            QVERIFY(watcher.changes > before);
        }
        InterfaceLanguageSwitch nextStart;
        nextStart.restore();
        QCOMPARE(nextStart.language(), int(LanguageChinese));
        QVERIFY(nextStart.choose(LanguageEnglish));
        QCOMPARE(QSettings().value(QStringLiteral("Language")).toString(), QStringLiteral("ENGLISH"));
        QCOMPARE(formText("帮助"), QStringLiteral("Help"));
    }

    // Catalogues of a folder without files change no text.
    void missingCataloguesTranslateNothing()
    {
        QTemporaryDir empty;
        InterfaceCatalogues catalogues(empty.path());
        catalogues.install(LanguageEnglish);
        QCOMPARE(formText("帮助"), QStringLiteral("帮助"));
    }

    // The font beside the program becomes the application's, at 13 pixels,
    // and is loaded once: a later path is not looked at.
    void applicationFontComesFromBesideTheProgram()
    {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/SourceHanSansCN-Regular.ttf");
        QVERIFY2(QFileInfo::exists(beside), qPrintable(beside));
        setApplicationFont();
        const QFont font = QApplication::font();
        QCOMPARE(font.pixelSize(), 13);
        QVERIFY(!font.family().isEmpty());
        QCOMPARE(QFontInfo(font).family(), font.family());
        QCOMPARE(loadApplicationFontFamily(QStringLiteral("/nonexistent.ttf")), font.family());
        // The shipped font carries the Chinese texts.
        QVERIFY(QFontMetrics(font).inFontUcs4(QChar(0x5E2E).unicode()));
    }
};

WIDGETS_TEST_MAIN(LanguageTest)
#include "language_test.moc"
