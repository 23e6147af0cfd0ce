#pragma once
// Rings of the newest 30 samples a capture hands over, each with its stream
// time and arrival tick: video frames (CSampleGrabberCallbackVid: 8-bit
// three-channel images, flipped and cropped on the way in) and PCM blocks
// (CSampleGrabberCallbackAud). The capture's thread stores under the ring's
// mutex; readers poll lastIndex() without it and take() an entry under it.
// An entry taken is never written again: a store into a slot whose pixels a
// consumer still holds gives the slot a buffer of its own (otherwise the
// slot's buffer is reused), so a slow consumer reads what it took even after
// the ring has wrapped round.

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// Milliseconds of the process clock (steady, counted from program start).
int32_t processMilliseconds();

class SampleRing {
public:
    static constexpr int capacity = 30;
    using Clock = std::function<int32_t()>;

    SampleRing();
    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    // The entry holding the newest sample; -1 while there is none.
    int lastIndex() const { return m_lastIndex.load(std::memory_order_acquire); }
    // Samples stored since the owner last reset the ring; compare between polls to notice losses.
    int sampleCounter() const { return m_sampleCounter.load(std::memory_order_acquire); }

    // One stored sample as a consumer takes it, under the ring's mutex.
    struct Sample {
        cv::Mat data;       // shares the slot's pixels, which stay as taken
        double time = 0.0;  // stream seconds
        int32_t tick = 0;   // arrival tick
    };
    Sample take(int index) const;

    // Unlocked views of a slot, for the capture's own thread and for tests.
    const cv::Mat& entry(int index) const { return m_entries[size_t(index)]; }
    double sampleTime(int index) const { return m_sampleTimes[size_t(index)]; }  // stream seconds
    int32_t arrivalTick(int index) const { return m_arrivalTicks[size_t(index)]; }

    // What the owner does whenever it installs the callback in a new capture:
    // counter 0, last index -1. The entries stay until overwritten.
    void reset();
    // Replaces the process clock (tests).
    void setClock(Clock clock);

protected:
    // Under the mutex: the entry to write, let go by the ring when a consumer
    // still holds its pixels.
    int beginStore();
    void publish(int index);

    mutable std::mutex m_mutex;
    Clock m_clock;
    std::vector<cv::Mat> m_entries;
    std::vector<double> m_sampleTimes;
    std::vector<int32_t> m_arrivalTicks;

private:
    std::atomic<int> m_sampleCounter{0};
    std::atomic<int> m_lastIndex{-1};
};

class CSampleGrabberCallbackAud : public SampleRing {
public:
    // Arrival ticks of audio are stored this much earlier than the clock reads,
    // the delay of a block behind the video it belongs to.
    static constexpr int arrivalLeadMs = 500;

    // Stores a copy of one PCM block; always 0.
    int BufferCB(double sampleTime, const uint8_t* buffer, long length);
    // Logs the sample and stores nothing.
    int SampleCB(double sampleTime, long length);
};

class CSampleGrabberCallbackVid : public SampleRing {
public:
    CSampleGrabberCallbackVid();

    // Stores one frame of frameWidth x frameHeight pixels, 3 bytes each, rows
    // back to back. With the flip on, the frame is flipped upside down in place
    // (in the caller's buffer) before it is stored; with a crop, only the crop
    // is stored. A buffer shorter than a frame is not stored. Always 0.
    int BufferCB(double sampleTime, uint8_t* buffer, long length);
    int SampleCB(double sampleTime, long length);

    void setCameraIndex(int index) { m_cameraIndex = index; }
    void setFrameSize(int width, int height);
    // Any of the four at -1: whole frames. A crop leaving the frame is cut to it.
    void setCrop(int x, int y, int width, int height);
    void setVerticalFlip(bool flip) { m_verticalFlip = flip; }
    // The largest arrival tick stored so far; the clock at construction before that.
    int32_t latestTick() const { return m_latestTick.load(std::memory_order_acquire); }

private:
    int m_cameraIndex = -1;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    cv::Rect m_crop{-1, -1, -1, -1};
    std::atomic<int32_t> m_latestTick;
    bool m_verticalFlip = true;
};
