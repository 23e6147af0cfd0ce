/*
 * Splits the seconds into hours, minutes and seconds by truncating division. For example, 3725.9
 * gives 1 hour with 125.9 left, then 2 minutes, then 5 seconds, so "01:02:05".
 */
#include "widgets/formatHms.h"

QString formatHms(double seconds)
{
    const long long hours = static_cast<long long>(seconds / 3600);
    const double rest = seconds - 3600.0 * static_cast<double>(hours);
    const long long minutes = static_cast<long long>(rest / 60);
    const long long secs = static_cast<long long>(rest - 60.0 * static_cast<double>(minutes));
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}
