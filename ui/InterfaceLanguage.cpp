/*
 * Translates between the stored "Language" text and the language indices, and swaps the Chinese
 * and English translator sets in and out of the application. choose() writes the setting before
 * installing, and restore() passes the index in force as the fallback, so an unreadable stored
 * text keeps the current language.
 */
#include "ui/InterfaceLanguage.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QSettings>

#include <iterator>

int languageFromSetting(const QString& stored, int current, const QLocale& system)
{
    // Any Chinese locale gives Chinese, whatever its script or country; every other system
    // language falls back to English, never to Japanese.
    if (stored.isEmpty())
        return system.language() == QLocale::Chinese ? LanguageChinese : LanguageEnglish;
    const QString upper = stored.toUpper();
    if (upper == QLatin1String("CHINESE"))
        return LanguageChinese;
    if (upper == QLatin1String("ENGLISH"))
        return LanguageEnglish;
    if (upper == QLatin1String("JANPANSE"))
        return LanguageJapanese;
    return current;
}

QString languageSettingText(int language)
{
    switch (language) {
    case LanguageChinese: return QStringLiteral("CHINESE");
    case LanguageEnglish: return QStringLiteral("ENGLISH");
    case LanguageJapanese: return QStringLiteral("JANPANSE");
    }
    // An index outside the enum stores an empty text, which languageFromSetting later reads as
    // nothing stored.
    return QString();
}

namespace {

// File names before "_zh.qm" / "_en.qm", in the order of the translator arrays.
const char* const kCatalogueNames[] = {"widgets", "orvicalive", "orvicastudio"};

}  // namespace

InterfaceCatalogues::InterfaceCatalogues(const QString& folder)
{
    // The names and the translator arrays must stay the same length; adding a catalogue means a
    // name here and a larger kCatalogues.
    static_assert(std::size(kCatalogueNames) == kCatalogues);
    for (int i = 0; i < kCatalogues; ++i) {
        const QString base = folder + QLatin1Char('/') + QLatin1String(kCatalogueNames[i]);
        m_zh[i].load(base + QStringLiteral("_zh.qm"));
        m_en[i].load(base + QStringLiteral("_en.qm"));
    }
}

InterfaceCatalogues::~InterfaceCatalogues()
{
    removeAll();
}

void InterfaceCatalogues::removeAll()
{
    for (int i = 0; i < kCatalogues; ++i) {
        QCoreApplication::removeTranslator(&m_zh[i]);
        QCoreApplication::removeTranslator(&m_en[i]);
    }
}

void InterfaceCatalogues::install(int language)
{
    removeAll();
    // Japanese, or any other index, leaves nothing installed after removeAll, so tr() then returns
    // the source texts.
    QTranslator* catalogues = language == LanguageChinese ? m_zh : language == LanguageEnglish ? m_en : nullptr;
    if (!catalogues)
        return;
    for (int i = 0; i < kCatalogues; ++i)
        QCoreApplication::installTranslator(&catalogues[i]);
}

InterfaceLanguageSwitch::InterfaceLanguageSwitch(const QString& folder) : m_catalogues(folder) {}

void InterfaceLanguageSwitch::restore()
{
    m_language = languageFromSetting(QSettings().value(QStringLiteral("Language")).toString(), m_language);
    m_catalogues.install(m_language);
}

bool InterfaceLanguageSwitch::choose(int language)
{
    if (language == m_language)
        return false;
    QSettings().setValue(QStringLiteral("Language"), languageSettingText(language));
    m_language = language;
    m_catalogues.install(language);
    return true;
}

QString loadApplicationFontFamily(const QString& path)
{
    // A function-local static: the first call's path decides and later paths are ignored; a failed
    // load gives id -1, no families, and value(0) an empty name.
    static const QString family =
        QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(path)).value(0);
    return family;
}

void setApplicationFont()
{
    const QString family = loadApplicationFontFamily(QCoreApplication::applicationDirPath() +
                                                     QStringLiteral("/SourceHanSansCN-Regular.ttf"));
    // A QFont built with no family uses the application's default family.
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    font.setPixelSize(13);
    QApplication::setFont(font);
}
