#pragma once
// CPU time of this process's threads over a run, by thread name, read from
// /proc/self/task. A thread is named after the thread that created it unless
// it renames itself: the decoder's threads carry the name of the reader
// thread, x264's that of the thread that opened the encoder (the main
// thread), OpenCV's pool that of its first caller (the render thread); Mesa's
// rasteriser names its own ("llvmpipe-N", counted under "llvmpipe"). A
// thread that ends takes its counters with it,
// so the run is sampled while it lasts (every second is enough: only the
// last second of an ended thread is lost).

#include <map>
#include <string>

class ThreadProfile {
public:
    // The counters now; the first call is the run's start, whose time of
    // threads that already ran is not counted.
    void sample();
    // One line per name, most CPU first: threads seen, CPU seconds, and CPU
    // as a share of `wallSeconds` (100 % is one core busy all the run).
    std::string report(double wallSeconds) const;

private:
    struct Thread {
        std::string name;
        long long startTicks = 0;  // CPU clock ticks at the first sample
        long long ticks = 0;       // at the last sample
    };
    std::map<int, Thread> m_threads;
    bool m_started = false;
};
