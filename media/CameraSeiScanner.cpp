#include "media/CameraSeiScanner.h"
#include "base/PerFrameLog.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace tarsin::ffmpeg {
namespace {

// Layout of the camera SEI, counted from its NAL header byte.
constexpr int kPayloadTypeAt = 1;     // 0x05, user data
constexpr int kPayloadSizeAt = 2;     // 0x20, 32 bytes
constexpr int kCounterAt = 3;         // hardware frame counter, little-endian
constexpr int kPtsAt = 7;             // camera milliseconds, little-endian
constexpr int kNextStartCodeAt = 36;  // start code of the NAL unit that follows
constexpr int kNextHeaderAt = 40;
constexpr int kScanLimit = 200;   // the SEI header must lie in the first 200 bytes
constexpr int kMaxPtsDelta = 34;  // ms; a gap beyond one frame at 30 fps
constexpr int kNalTypeIdr = 5;

uint32_t readLittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool isStartCode(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
}

}  // namespace

CameraSeiScanner::CameraSeiScanner()
    : m_seiCounterRing(kRingSize, 0), m_seiPtsRing(kRingSize, 0), m_seiSizeRing(kRingSize, 0)
{}

void CameraSeiScanner::restart()
{
    m_seiCount = 0;
    m_idrSeen = false;
}

void CameraSeiScanner::resetLast()
{
    m_seiLastCounter = 0;
    m_seiLastPts = 0;
}

void CameraSeiScanner::parse(uint8_t* data, int& size)
{
    if (!data)
        return;
    // i is the SEI's NAL header; the scan needs the whole SEI and the next header
    // inside the packet (i + 40 < size).
    int firstSei = -1;
    int found = -1;
    for (int i = 4; i < size - 40 && i < kScanLimit; ++i) {
        if (!isStartCode(data + i - 4) || data[i] != 0x06)
            continue;
        if (firstSei < 0)
            firstSei = i;
        if (data[i + kPayloadTypeAt] == 0x05 && data[i + kPayloadSizeAt] == 0x20) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return;

    const int i = found;
    const uint32_t counter = readLittleEndian32(data + i + kCounterAt);
    const uint32_t pts = readLittleEndian32(data + i + kPtsAt);
    const int slot = int(m_seiCount % kRingSize);
    m_seiCounterRing[slot] = counter;
    m_seiPtsRing[slot] = pts;
    m_seiSizeRing[slot] = uint32_t(size);
    m_seiLastCounter = counter;

    if (m_seiLastPts != 0 && uint32_t(pts - m_seiLastPts) > uint32_t(kMaxPtsDelta))
        av_log(nullptr, AV_LOG_ERROR, "Warnning, pts delta %d > 34\n", int(pts - m_seiLastPts));
    m_seiLastPts = pts;

    if (isStartCode(data + i + kNextStartCodeAt)) {
        if ((data[i + kNextHeaderAt] & 0x1f) == kNalTypeIdr)
            m_idrSeen = true;
        // Remove from the first SEI up to the next NAL header: the start code in
        // front of the first SEI now introduces the NAL unit that followed.
        const int cutEnd = i + kNextHeaderAt;
        std::memmove(data + firstSei, data + cutEnd, size_t(size - cutEnd));
        size -= cutEnd - firstSei;
    }

    if (m_seiCount <= kRingSize) {
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("hardware frames=%u, pts=%u, size=%d\n", counter, pts,
                                                                 size);
    } else {
        const int newest = int(m_seiCount % kRingSize);
        const int oldest = int((m_seiCount + 1) % kRingSize);
        const double dt = (m_seiPtsRing[newest] - m_seiPtsRing[oldest]) / 1000.0;
        if (dt > 0.0) {
            uint32_t bytes = 0;
            for (const uint32_t entry : m_seiSizeRing)
                bytes += entry;
            const double fps = (m_seiCounterRing[newest] - m_seiCounterRing[oldest]) / dt;
            const int kbps = int(uint32_t(bytes * 8u) / dt / 1000.0);
            VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
                "hardware frames=%u, pts=%u, size=%d, fps in 100f: %4.3f, bitrate in 100f: %d kbps\n", counter, pts,
                size, fps, kbps);
        } else {
            // Equal timestamps over the whole ring give no rate to report.
            VLOG(tarsin::kPerFrameLogLevel)
                << tarsin::formatLogLine("hardware frames=%u, pts=%u, size=%d\n", counter, pts, size);
        }
    }
    ++m_seiCount;
}

}  // namespace tarsin::ffmpeg
