// Packet output of the writer: direct muxing for files, and for RTMP a short
// queue emptied by a sender thread that re-stamps packets in milliseconds.

#include "media/FFmpegWriter.h"
#include "base/PerFrameLog.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "media/FFmpegWriterInternal.h"

namespace tarsin::ffmpeg {

namespace {

// About one second of video at 30 frames per second.
constexpr size_t kMaxQueuedPackets = 30;
// Audio is kept when video is dropped, but not without end: a server that
// stalls for minutes would otherwise grow the queue by every audio packet.
constexpr double kMaxQueuedAudioSeconds = 3.0;

}  // namespace

bool FFmpegWriter::writePacket(const pAVData& data)
{
    if (!data || !validPosition(data->streamIndex))
        return false;
    const OutputStream& stream = *m_streams[data->streamIndex];
    AVPacket* packet = data->packet;
    const bool video = data->mediaType == AVMEDIA_TYPE_VIDEO;
    const char* kind = mediaKind(data->mediaType);

    if (data->timeBase.num > 0 && data->timeBase.den > 0 && stream.timeBase.num > 0 && stream.timeBase.den > 0)
        av_packet_rescale_ts(packet, data->timeBase, stream.timeBase);
    if (m_isStream && video) {
        // FLV counts in milliseconds.
        packet->pts = static_cast<int64_t>(data->seconds * 1000);
        packet->dts = packet->pts;
    }
    VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
        "[ffmpeg_writer] writePacket rescale %s to pts=%" PRId64 "(%d/%d), size=%d.\n", kind, packet->pts,
        stream.timeBase.num, stream.timeBase.den, packet->size);
    packet->stream_index = data->streamIndex;

    if (m_isStream && m_running) {
        // The sender re-stamps what it takes, so it gets a record of its own:
        // the encoding thread and the caller go on reading theirs.
        auto queued = AVData::create();
        if (av_packet_ref(queued->packet, packet) < 0)
            return false;
        queued->streamIndex = data->streamIndex;
        queued->mediaType = data->mediaType;
        queued->timeBase = data->timeBase;
        queued->seconds = data->seconds;
        queued->frameIndex = data->frameIndex;

        // The drop rules look at what still waits, so they are applied under
        // the queue's lock.
        m_packetQueue.pushIf(queued, [&](const std::deque<pAVData>& waiting) {
            if (video) {
                // A dropped video packet breaks every packet that refers to it, up to
                // the next key frame: the whole group is dropped, so the viewer sees
                // a pause instead of a corrupted picture.
                const bool key = packet->flags & AV_PKT_FLAG_KEY;
                const bool full = waiting.size() >= kMaxQueuedPackets;
                if (m_droppingVideo && key && !full)
                    m_droppingVideo = false;
                if (full || m_droppingVideo) {
                    m_droppingVideo = true;
                    av_log(nullptr, AV_LOG_WARNING, "bufferd if full(30), skip packet %s: pts=%" PRId64 ", size=%d.\n",
                           kind, packet->pts, packet->size);
                    return false;
                }
                return true;
            }
            const auto oldestAudio = std::find_if(waiting.begin(), waiting.end(), [](const pAVData& item) {
                return item->mediaType != AVMEDIA_TYPE_VIDEO;
            });
            if (oldestAudio != waiting.end() && data->seconds - (*oldestAudio)->seconds >= kMaxQueuedAudioSeconds) {
                av_log(nullptr, AV_LOG_WARNING,
                       "Audio queue full (%.0f s), skip packet %s: pts=%" PRId64 ", size=%d.\n", kMaxQueuedAudioSeconds,
                       kind, packet->pts, packet->size);
                return false;
            }
            return true;
        });
        return m_running;
    }

    std::unique_lock<std::mutex> lock(m_queueMutex);
    const auto start = std::chrono::steady_clock::now();
    const int result = av_interleaved_write_frame(m_formatContext, packet);
    const double elapsed = elapsedMilliseconds(start);
    VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("[ffmpeg_writer] av_interleaved_write_frame %s %.2f ms\n",
                                                             kind, elapsed);
    lock.unlock();
    if (result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Write %s packet failed:\n", kind);
        av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
        m_failed = true;
        return false;
    }
    return true;
}

void FFmpegWriter::write_packets()
{
    bool haveBase = false;
    double baseSeconds = -1.0;
    int64_t lastAudio = -1;
    bool videoSent = false;

    while (m_running) {
        // Sleeps until the encoding thread queues a packet or close() closes
        // the queue; packets left at close are not sent.
        std::optional<pAVData> taken = m_packetQueue.pop();
        if (!taken || !m_running)
            break;
        m_packetQueue.done();  // nobody waits for a packet to be sent
        const pAVData data = std::move(*taken);
        const size_t left = m_packetQueue.size();
        if (!haveBase) {
            haveBase = true;
            baseSeconds = data->seconds;
        }
        data->seconds -= baseSeconds;

        AVPacket* packet = data->packet;
        if (packet->pts < 0)
            continue;  // priming packets of the encoder
        packet->dts = packet->pts;
        const bool video = data->mediaType == AVMEDIA_TYPE_VIDEO;
        if (video) {
            packet->pts = static_cast<int64_t>(data->seconds * 1000);
            packet->dts = packet->pts;
            videoSent = true;
        } else {
            if (!videoSent)
                continue;
            // Audio is placed 1000 ms after the video of the same moment.
            int64_t stamp = static_cast<int64_t>((data->seconds + 1) * 1000);
            // Two sound packets in one millisecond would make the stream's
            // time stand still, which players and re-muxers refuse.
            if (stamp <= lastAudio) {
                av_log(nullptr, AV_LOG_ERROR, "audio dts&pts correction from %" PRId64 " to %" PRId64, stamp,
                       lastAudio + 10);
                stamp = lastAudio + 10;
            }
            lastAudio = stamp;
            packet->pts = stamp;
            packet->dts = stamp;
        }
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
            "[ffmpeg_writer] write_packets %s size %d dts %" PRId64 " pts %" PRId64 " / %d ms, left %d packets\n",
            mediaKind(data->mediaType), packet->size, packet->dts, packet->pts, static_cast<int>(data->seconds * 1000),
            static_cast<int>(left));

        if (m_writeStallLimit.count() > 0)
            m_callDeadline = steadyMilliseconds() + m_writeStallLimit.count();
        const int result = av_interleaved_write_frame(m_formatContext, packet);
        m_callDeadline = 0;
        if (result < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Write %s packet failed %d:", mediaKind(data->mediaType), result);
            av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
            m_failed = true;
            m_running = false;
            break;
        }
    }
}

}  // namespace tarsin::ffmpeg
