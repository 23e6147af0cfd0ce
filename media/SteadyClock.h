#pragma once
// Millisecond wall-clock readings for timings, pacing and statistics. Always the
// steady clock: clock() would be process CPU time summed over threads.

#include <chrono>
#include <cstdint>

namespace tarsin::ffmpeg {

inline int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds since `start`, with fractions, for "%.2f ms" timing lines.
inline double elapsedMilliseconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tarsin::ffmpeg
