#include "ui/InterfaceLanguage.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QSettings>

int languageFromSetting(const QString& stored, int current, const QLocale& system)
{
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
    return QString();
}

InterfaceCatalogues::InterfaceCatalogues(const QString& folder)
{
    m_formZh.load(folder + QStringLiteral("/orvicastudio_zh.qm"));
    m_formEn.load(folder + QStringLiteral("/orvicastudio_en.qm"));
    m_widgetsZh.load(folder + QStringLiteral("/widgets_zh.qm"));
    m_widgetsEn.load(folder + QStringLiteral("/widgets_en.qm"));
}

InterfaceCatalogues::~InterfaceCatalogues()
{
    for (QTranslator* t : {&m_formZh, &m_formEn, &m_widgetsZh, &m_widgetsEn})
        QCoreApplication::removeTranslator(t);
}

void InterfaceCatalogues::install(int language)
{
    for (QTranslator* t : {&m_formZh, &m_formEn, &m_widgetsZh, &m_widgetsEn})
        QCoreApplication::removeTranslator(t);
    if (language == LanguageChinese) {
        QCoreApplication::installTranslator(&m_widgetsZh);
        QCoreApplication::installTranslator(&m_formZh);
    } else if (language == LanguageEnglish) {
        QCoreApplication::installTranslator(&m_widgetsEn);
        QCoreApplication::installTranslator(&m_formEn);
    }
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
    static const QString family =
        QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(path)).value(0);
    return family;
}

void setApplicationFont()
{
    const QString family = loadApplicationFontFamily(QCoreApplication::applicationDirPath() +
                                                     QStringLiteral("/SourceHanSansCN-Regular.ttf"));
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    font.setPixelSize(13);
    QApplication::setFont(font);
}
