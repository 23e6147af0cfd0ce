#include "editor/PlaybackTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace playback_time {

float ratioOfFrame(long frame, int frameCount)
{
    return frameCount > 1 ? static_cast<float>(frame) / static_cast<float>(frameCount - 1) : 0.0f;
}

QString text(int frameCount, double fps, float ratio, bool current)
{
    const int frame = std::max(0, static_cast<int>(static_cast<float>(frameCount - 1) * ratio));
    const float rate = static_cast<float>(fps);
    int secs = 0, sub = 0;
    if (rate > 0 && std::isfinite(rate) && current) {
        secs = static_cast<int>(frame / rate);
        sub = static_cast<int>(std::floor(frame - secs * rate));
    } else if (rate > 0 && std::isfinite(rate)) {
        // A span reads as whole seconds to the nearest, and one that holds
        // more than a frame never as 0: a recording of 30 frames at 30 fps
        // spans 0.97 s from its first frame to its last.
        secs = std::max(frame > 0 ? 1 : 0, static_cast<int>(std::lround(frame / fps)));
    }
    const int h = secs / 3600, m = secs % 3600 / 60, s = secs % 60;
    char buffer[64];
    if (current && h > 0)
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%d", h, m, s, sub);
    else if (current)
        std::snprintf(buffer, sizeof buffer, "%02d:%02d.%d", m, s, sub);
    else if (h > 0)
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", h, m, s);
    else
        std::snprintf(buffer, sizeof buffer, "%02d:%02d", m, s);
    return QString::fromLatin1(buffer);
}

}  // namespace playback_time
