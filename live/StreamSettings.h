#pragma once
// The live window's stream settings as text: the stream URL made of the
// service address and the stream key, the output size chosen in the
// resolution list, and the status figures shown while streaming.

#include <QSize>
#include <QString>

namespace live {

// The service address without its trailing '/', then "/" and the key without
// its leading '/'; the address alone when that leaves the key empty.
QString streamUrl(const QString& serviceUrl, const QString& key);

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
