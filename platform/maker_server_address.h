#pragma once
// The base address of one of the maker's servers: the value of a key in the
// program's own settings when it is a usable web address, otherwise the
// compiled-in default of maker_servers.h. Header-only (Qt Core): both
// programs include it.

#include <QDebug>
#include <QSettings>
#include <QString>
#include <QUrl>

namespace maker_servers {

// An http or https address with a host and neither query nor fragment, to
// which a request path can be appended.
inline bool isServerBase(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) && !url.hasQuery() &&
           !url.hasFragment();
}

// `key` in `settings`, or `fallback` when the key is absent or unusable.
inline QUrl serverAddress(const QSettings& settings, const char* key, const char* fallback)
{
    const QUrl compiledIn(QString::fromLatin1(fallback));
    const QString configured = settings.value(QLatin1String(key)).toString();
    if (configured.isEmpty())
        return compiledIn;
    const QUrl server(configured, QUrl::StrictMode);
    if (!isServerBase(server)) {
        qWarning() << "ignoring unusable server address" << configured << "under" << key;
        return compiledIn;
    }
    return server;
}

// `base` with `path` ("/pkg/v1/patch/get") appended to its own path.
inline QUrl serverEndpoint(QUrl base, const QString& path)
{
    QString basePath = base.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    base.setPath(basePath + path);
    return base;
}

}  // namespace maker_servers
