#pragma once
// The interface language of the editor program: the per-user setting
// "Language", the catalogues of the window's form and of the dialogs, and the
// application font shipped beside the program. GUI thread only.

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <QTranslator>

// Language indices as the window keeps them. Japanese has no catalogue: it
// shows the source texts.
enum InterfaceLanguage { LanguageChinese = 0, LanguageEnglish = 1, LanguageJapanese = 2 };

// The language of a stored "Language" text, compared without regard to case:
// "CHINESE", "ENGLISH" or "JANPANSE" (spelled so). An empty text (nothing
// stored) gives Chinese on a Chinese system and English on any other; an
// unknown text leaves `current`.
int languageFromSetting(const QString& stored, int current, const QLocale& system = QLocale());
// The text the Language menu stores for a language.
QString languageSettingText(int language);

// The program's catalogues for Chinese and English ("orvicastudio_zh.qm",
// "orvicastudio_en.qm" of the window's form, "widgets_zh.qm", "widgets_en.qm"
// of the dialogs and controls, "orvicalive_zh.qm", "orvicalive_en.qm" of the
// live window), loaded once from a folder. A missing file leaves its
// catalogue empty.
class InterfaceCatalogues {
public:
    explicit InterfaceCatalogues(const QString& folder = QCoreApplication::applicationDirPath());
    ~InterfaceCatalogues();
    InterfaceCatalogues(const InterfaceCatalogues&) = delete;
    InterfaceCatalogues& operator=(const InterfaceCatalogues&) = delete;

    // Installs the catalogues of `language` and removes the other
    // language's, so that no text of the language left behind can show
    // through. Qt then sends every widget a LanguageChange event.
    void install(int language);

private:
    // Per language: the dialogs', the live window's and the editor form's
    // catalogues.
    static constexpr int kCatalogues = 3;
    QTranslator m_zh[kCatalogues];
    QTranslator m_en[kCatalogues];

    void removeAll();
};

// The window's interface language: restored at start-up from the stored
// "Language" and changed by the Language menu, which stores the choice at
// once. The window's applyLanguage follows restore() and every choose() that
// returns true.
class InterfaceLanguageSwitch {
public:
    explicit InterfaceLanguageSwitch(const QString& folder = QCoreApplication::applicationDirPath());

    int language() const { return m_language; }
    // Start-up: takes the stored choice (the system's language when none is
    // stored) and installs its catalogues.
    void restore();
    // A Language menu entry: does nothing and returns false when `language`
    // is already in force; otherwise stores it as "Language", installs its
    // catalogues and returns true.
    bool choose(int language);

private:
    InterfaceCatalogues m_catalogues;
    int m_language = LanguageChinese;
};

// Registers the font file with the font database once per process and
// returns its first family name (empty when it could not be loaded); later
// calls return that name without loading again and ignore their path.
QString loadApplicationFontFamily(const QString& path);
// Makes the font "SourceHanSansCN-Regular.ttf" beside the program the
// application's font at 13 pixels; without the file, the default family at
// that size.
void setApplicationFont();
