/*
 * Implements the sample rings that DShowHelper reads. The capture thread calls BufferCB, which,
 * under the ring's mutex, uses beginStore to pick the slot after the last one, copies the sample
 * with its stream time and arrival tick into that slot, and only then makes it visible through
 * publish. Readers poll lastIndex without the lock and copy an entry out with take under it. Video
 * rings also keep the newest arrival tick, from which frame numbers are derived, and audio ticks
 * are stored arrivalLeadMs early.
 */
#include "dshow_helper/SampleGrabberCallbacks.h"

#include "base/PerFrameLog.h"

#include <chrono>

int32_t processMilliseconds()
{
    // The start point is fixed by the first call, which therefore returns 0.
    static const auto start = std::chrono::steady_clock::now();
    return int32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// All 30 slots exist from the start as empty Mats.
SampleRing::SampleRing()
    : m_clock(processMilliseconds), m_entries(capacity), m_sampleTimes(capacity, 0.0), m_arrivalTicks(capacity, 0)
{}

void SampleRing::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the counter and the index reset; the entries keep their data.
    m_sampleCounter.store(0, std::memory_order_release);
    m_lastIndex.store(-1, std::memory_order_release);
}

void SampleRing::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = clock ? std::move(clock) : Clock(processMilliseconds);
}

SampleRing::Sample SampleRing::take(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An index outside 0..29 gives an empty sample with time 0 and tick 0.
    if (index < 0 || index >= capacity)
        return {};
    return {m_entries[size_t(index)], m_sampleTimes[size_t(index)], m_arrivalTicks[size_t(index)]};
}

int SampleRing::beginStore()
{
    // Takes the next slot with wrap-around: -1 gives 0, and 29 gives 0. A relaxed load is enough
    // because only stores made under the mutex change the index.
    const int index = (m_lastIndex.load(std::memory_order_relaxed) + 1) % capacity;
    cv::Mat& entry = m_entries[size_t(index)];
    // copyTo reuses a buffer of the same size in place: one a consumer took
    // must not change under it.
    if (entry.u && CV_XADD(&entry.u->refcount, 0) > 1)
        entry.release();
    return index;
}

void SampleRing::publish(int index)
{
    // The index is stored before the counter. Both are release stores made after the entry was
    // written, so a reader that sees either also sees the stored sample.
    m_lastIndex.store(index, std::memory_order_release);
    m_sampleCounter.fetch_add(1, std::memory_order_acq_rel);
}

int CSampleGrabberCallbackAud::BufferCB(double sampleTime, const uint8_t* buffer, long length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!buffer || length <= 0)
        return 0;
    // Wraps the caller's buffer as one column of bytes without copying; copyTo below makes the
    // copy.
    const cv::Mat block(int(length), 1, CV_8UC1, const_cast<uint8_t*>(buffer));
    const int index = beginStore();
    m_sampleTimes[size_t(index)] = sampleTime;
    m_arrivalTicks[size_t(index)] = m_clock() - arrivalLeadMs;
    block.copyTo(m_entries[size_t(index)]);  // keeps the entry's buffer when the size repeats
    publish(index);
    return 0;
}

int CSampleGrabberCallbackAud::SampleCB(double sampleTime, long length)
{
    VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("Aud SampleCB - Time:%.2f, Size = %d\n", sampleTime,
                                                             int(length));
    return 0;
}

// latestTick starts at construction time from the process clock, not from a clock set later.
CSampleGrabberCallbackVid::CSampleGrabberCallbackVid() : m_latestTick(processMilliseconds()) {}

void CSampleGrabberCallbackVid::setFrameSize(int width, int height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameWidth = width;
    m_frameHeight = height;
}

void CSampleGrabberCallbackVid::setCrop(int x, int y, int width, int height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_crop = cv::Rect(x, y, width, height);
}

int CSampleGrabberCallbackVid::BufferCB(double sampleTime, uint8_t* buffer, long length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null buffer, an unset frame size or a short buffer drops the frame. The sizes are
    // multiplied as long for the comparison.
    if (!buffer || m_frameWidth <= 0 || m_frameHeight <= 0 || length < long(m_frameWidth) * long(m_frameHeight) * 3)
        return 0;
    // Cropping applies only when all four values are set. A crop lying wholly outside the frame
    // drops the frame.
    const bool crop = m_crop.x != -1 && m_crop.y != -1 && m_crop.width != -1 && m_crop.height != -1;
    const cv::Rect area = crop ? (m_crop & cv::Rect(0, 0, m_frameWidth, m_frameHeight)) : cv::Rect();
    if (crop && area.empty())
        return 0;
    cv::Mat frame(m_frameHeight, m_frameWidth, CV_8UC3, buffer);
    const int index = beginStore();
    m_sampleTimes[size_t(index)] = sampleTime;
    const int32_t now = m_clock();
    m_arrivalTicks[size_t(index)] = now;
    // latestTick only grows, so a clock reading earlier never moves it back.
    if (now > m_latestTick.load(std::memory_order_relaxed))
        m_latestTick.store(now, std::memory_order_release);
    if (m_verticalFlip)
        cv::flip(frame, frame, 0);
    (crop ? frame(area) : frame).copyTo(m_entries[size_t(index)]);
    publish(index);
    return 0;
}

int CSampleGrabberCallbackVid::SampleCB(double sampleTime, long length)
{
    VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("Cam %d Vid SampleCB - Time:%.2f, Size = %d\n",
                                                             m_cameraIndex, sampleTime, int(length));
    return 0;
}
