#pragma once
// The play position of a source in frames and as the time labels show it.

#include <QString>

namespace playback_time {

// Frame `frame` as a fraction of a source of `frameCount` frames (0 for the
// first frame, 1 for the last); 0 for a source of one frame or none.
float ratioOfFrame(long frame, int frameCount);

// The time of the frame at `ratio` of a source of `frameCount` frames at
// `fps`: "mm:ss.f" (f the frame within its second), from one hour on
// "hh:mm:ss.f"; with `current` false the span up to that frame in whole
// seconds, rounded to the nearest and at least 1 when the span holds more
// than one frame, "mm:ss" or "hh:mm:ss". A rate of 0 or less counts no time.
QString text(int frameCount, double fps, float ratio, bool current);

}  // namespace playback_time
