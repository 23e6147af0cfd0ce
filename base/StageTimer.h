#pragma once
// The "[cpu timer]" line logged for each processing stage, at the per-frame
// verbose level.

#include "base/PerFrameLog.h"

#include <chrono>

namespace tarsin {

// Stage timings are wall time: the process clock sums the CPU time of every
// thread.
class StageTimer {
public:
    StageTimer() : m_start(std::chrono::steady_clock::now()) {}
    void print(const char* stage) const
    {
        VLOG(kPerFrameLogLevel) << formatLogLine("[cpu timer] %s %.2f ms", stage, elapsedMs());
    }

private:
    double elapsedMs() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    }

    std::chrono::steady_clock::time_point m_start;
};

}  // namespace tarsin
