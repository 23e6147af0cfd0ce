/*
 * Turns the live window's stream fields into checked values and display text. It joins the service
 * address with the key and sorts the result into a stream, a recording file or neither. It also
 * masks the address for logs and formats the output size, bit rate and running time. The stream
 * check and the log masking are left to the FFmpeg writer's own URL functions.
 */
#include "live/StreamSettings.h"

#include "media/FFmpegWriter.h"

#include <QFileInfo>
#include <QStringList>

namespace live {

// checkLiveAddress accepts a recording only with one of these suffixes, compared without regard to
// letter case.
const char* const kRecordingExtensions[5] = {"mp4", "mov", "mkv", "flv", "ts"};

QString keyInUrl(const QString& key)
{
    // A pasted key such as " //abc " becomes "abc", so streamUrl never doubles the '/' it puts
    // before the key.
    QString k = key.trimmed();
    while (k.startsWith(QLatin1Char('/')))
        k.remove(0, 1);
    return k;
}

QString streamUrl(const QString& serviceUrl, const QString& key)
{
    QString url = serviceUrl.trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    const QString k = keyInUrl(key);
    // An address ending in "/" and the key "/k" join as the address with one "/k"; a blank key
    // leaves the trimmed address alone.
    return k.isEmpty() ? url : url + QLatin1Char('/') + k;
}

LiveAddress checkLiveAddress(const QString& url)
{
    // Any text containing "://" is judged as a stream URL, and all other text as a local recording
    // path.
    const int scheme = url.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        if (!tarsin::ffmpeg::FFmpegWriter::isStreamUrl(url.toStdString()))
            return LiveAddress::Refused;
        const QString rest = url.mid(scheme + 3);
        // Nothing after the scheme, or a path or query straight after it, means there is no server
        // to reach.
        if (rest.isEmpty() || rest.startsWith(QLatin1Char('/')) || rest.startsWith(QLatin1Char('?')))
            return LiveAddress::Refused;
        // The blank test comes last, so an address that is refused anyway is reported as refused,
        // not as having a blank.
        for (const QChar c : url)
            if (c.isSpace())
                return LiveAddress::HasBlank;
        return LiveAddress::Stream;
    }
    const QFileInfo file(url);
    // "/videos/out.MP4" is a File. "/videos/.mp4" has an empty base name and "videos/out.mp4" is
    // relative, so both are refused.
    if (!url.startsWith(QLatin1Char('/')) || url.endsWith(QLatin1Char('/')))
        return LiveAddress::Refused;
    for (const char* extension : kRecordingExtensions)
        if (file.suffix().compare(QLatin1String(extension), Qt::CaseInsensitive) == 0 &&
            !file.completeBaseName().isEmpty())
            return LiveAddress::File;
    return LiveAddress::Refused;
}

QString addressForLog(const QString& url, const QString& key)
{
    const QString secret = keyInUrl(key);
    // A stream URL, and a recording's path, as the writer's own lines show them.
    if (url.contains(QLatin1String("://")) || checkLiveAddress(url) == LiveAddress::File)
        return QString::fromStdString(tarsin::ffmpeg::FFmpegWriter::urlForLog(url.toStdString(), secret.toStdString()));
    QString masked = url;
    if (!secret.isEmpty())
        masked.replace(secret, QLatin1String("***"));
    // Read as a URL without its scheme (server/application/key), except that
    // a lone name may be a key pasted into the field.
    const std::string scheme = "x://";
    const std::string shown = tarsin::ffmpeg::FFmpegWriter::urlForLog(scheme + masked.toStdString());
    // The made-up scheme lets the writer mask the text as if it were a URL. The first '/', '?' or
    // '#' after the scheme ends the server part; a lone name has none, so all of it is hidden.
    const size_t serverEnd = shown.find_first_of("/?#", scheme.size());
    if (serverEnd == std::string::npos)
        return QStringLiteral("***");
    // A '?' or '#' straight after the first part hides that part, keeping what the writer left
    // from the separator on.
    if (shown[serverEnd] != '/')
        return QStringLiteral("***") + QString::fromStdString(shown.substr(serverEnd));
    return QString::fromStdString(shown.substr(scheme.size()));
}

QSize outputSizeFromText(const QString& text)
{
    // "3840x1920" splits into two parts. "4K" and "1x2x3" do not, so they give QSize(). "axb"
    // splits, fails toInt, and gets the fallback.
    const QStringList parts = text.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseSensitive);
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

QString bitRateText(int kbps)
{
    // 8500 gives "8.50", 25000 gives "25.0", and 150000 gives "150".
    if (kbps >= 100000)
        return QString::number(kbps / 1000);
    return QString::number(kbps / 1000.0, 'f', kbps < 10000 ? 2 : 1);
}

QString runningTimeText(qint64 ms)
{
    const qint64 t = ms / 1000;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // 3,725,000 ms is 3725 s and shows as "01:02:05"; hours are never wrapped, so 100 hours show
    // as "100".
    return two(t / 3600) + QLatin1Char(':') + two((t / 60) % 60) + QLatin1Char(':') + two(t % 60);
}

}  // namespace live
