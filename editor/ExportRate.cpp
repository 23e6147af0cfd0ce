/*
 * Computes an export dialog's figures: the whole percent done, a blended rate per block of
 * progress reports, and the seconds left.
 */
#include "editor/ExportRate.h"

#include <cmath>

namespace export_rate {

int percent(long start, long end, long cur)
{
    return static_cast<int>((cur - start) * 100.0 / (end - start));
}

double blend(double fps, qint64 blockMs, bool firstBlock)
{
    if (blockMs <= 0)
        return fps;
    // Reports per second over the block: 30 reports in 1000 ms give 1000 / (1000 / 30) = 30.
    const double block = 1000.0 / (blockMs / static_cast<double>(kBlock));
    return firstBlock ? block : 0.1 * block + 0.9 * fps;
}

double secondsLeft(long end, long cur, double fps)
{
    return fps > 0 && std::isfinite(fps) ? (end - cur) / fps : 0.0;
}

}  // namespace export_rate
