#pragma once
// The live window's stream settings as text: the stream URL made of the
// service address and the stream key, the output size chosen in the
// resolution list, and the status figures shown while streaming.

#include <QSize>
#include <QString>

namespace live {

// The service address without its trailing '/', then "/" and the key without
// its leading '/'; the address alone when that leaves the key empty. Blanks
// and line ends around either field (a paste brings them) are not part of it.
QString streamUrl(const QString& serviceUrl, const QString& key);
// The key as streamUrl puts it into the URL.
QString keyInUrl(const QString& key);

// What the Live button may do with a stream URL. A stream needs an RTMP
// address with a server; a recording needs a path the user plainly meant:
// absolute, ending in a video file extension (kRecordingExtensions). A blank
// inside an RTMP address cannot reach the server: FFmpeg's RTMP client cuts
// the address at its first blank.
enum class LiveAddress { Stream, File, HasBlank, Refused };
LiveAddress checkLiveAddress(const QString& url);
extern const char* const kRecordingExtensions[5];

// The address as a log line or a message may show it: a stream key, a
// password or a query never appear, and neither does `key` (the key field's
// text, keyInUrl) wherever it stands. Of a URL the scheme, the server and an
// application name followed by more stay; a recording's path stays but for
// the names `key` made in it; of anything else (a key pasted into the address
// field, say) what comes before its first '/', and the next part when more
// follows.
QString addressForLog(const QString& url, const QString& key = QString());

// "3840x1920" as 3840 x 1920. Text that does not split at "x" into exactly
// two parts gives an invalid size; two parts that are not both numbers give
// the 3840 x 1920 fallback.
QSize outputSizeFromText(const QString& text);

// Kilobits per second as megabits: two decimals below 10,000, one below
// 100,000, the integer quotient from there on.
QString bitRateText(int kbps);

// Milliseconds as "hh:mm:ss", hours with as many digits as they need.
QString runningTimeText(qint64 ms);

}  // namespace live
