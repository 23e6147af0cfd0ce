#include "live/StreamSettings.h"

#include <QStringList>

namespace live {

QString streamUrl(const QString& serviceUrl, const QString& key) {
    QString url = serviceUrl;
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    QString k = key;
    while (k.startsWith(QLatin1Char('/')))
        k.remove(0, 1);
    return k.isEmpty() ? url : url + QLatin1Char('/') + k;
}

QSize outputSizeFromText(const QString& text) {
    const QStringList parts =
        text.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() != 2)
        return QSize();
    // toInt reports failure through its flag, not by throwing.
    bool wOk = false, hOk = false;
    const int w = parts[0].toInt(&wOk);
    const int h = parts[1].toInt(&hOk);
    if (!wOk || !hOk)
        return QSize(3840, 1920);
    return QSize(w, h);
}

QString bitRateText(int kbps) {
    if (kbps >= 100000)
        return QString::number(kbps / 1000);
    return QString::number(kbps / 1000.0, 'f', kbps < 10000 ? 2 : 1);
}

QString runningTimeText(qint64 ms) {
    const qint64 t = ms / 1000;
    const auto two = [](qint64 v) {
        return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
    };
    return two(t / 3600) + QLatin1Char(':') + two((t / 60) % 60) +
           QLatin1Char(':') + two(t % 60);
}

}  // namespace live
