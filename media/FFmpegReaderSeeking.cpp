// Seeking and reopening the reader's input, and its time conversions.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "media/FFmpegReaderInternal.h"
#include "base/PerFrameLog.h"
#include "media/SteadyClock.h"
#include "media/redactUrl.h"

namespace tarsin::ffmpeg {

bool FFmpegReader::seek(double seconds)
{
    // Reading is re-enabled before anything else, even when there is no input to seek in.
    state.endOfStream = false;
    state.canRead = true;
    if (!m_formatContext)
        return false;
    // HEVC inputs are positioned one second earlier: their key frames are not
    // always found at the requested time.
    int64_t ts = int64_t((m_isHevc ? seconds - 1.0 : seconds) * 1000000.0);
    if (ts < 0)
        ts = 0;
    // The origin is added back, so the seek matches the seconds that stampTime counts from the
    // first video picture.
    ts += int64_t(m_originSeconds * 1000000.0);
    // BACKWARD lands on a key frame at or before the time; frames up to the target are then
    // handled by stampTime and dropBeforeTarget.
    const int result = av_seek_frame(m_formatContext, -1, ts, AVSEEK_FLAG_BACKWARD);
    if (result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Error while seeking\n");
        logError(result);
        return false;
    }
    return true;
}

void FFmpegReader::reopen(int32_t frameIndex, bool accurate, bool reopenFile)
{
    bool ok = true;
    if (reopenFile) {
        LOG(INFO) << tarsin::formatLogLine("reopen %s\n", redactUrl(m_url).c_str());
        const auto start = std::chrono::steady_clock::now();
        // Restarting the SEI parser makes live decoding wait again for an SEI followed by an IDR
        // slice.
        m_sei.restart();
        const std::string url = m_url;
        ok = openWithMode(url, kCpu, false, true, -1);
        LOG(INFO) << tarsin::formatLogLine("open cpu elapse:%lld\n",
                                           static_cast<long long>(elapsedMilliseconds(start)));
    } else {
        for (int s = 0; s < int(m_streams.size()); ++s) {
            flushDecoder(s);
            clearQueue(s);
        }
    }
    // Without `accurate` the target counts as reached, so the first frame after the seek is handed
    // out.
    state.targetReached = !accurate;
    state.canRead = true;
    if (ok && validStream(state.firstVideoStream) && m_streams[state.firstVideoStream]->fps > 0.0f) {
        // Example: frame 90 at 30 fps gives a 3.0 s target.
        state.seekTarget = frameIndex / double(m_streams[state.firstVideoStream]->fps);
        ok = seek(state.seekTarget);
    }
    // Reading from wherever the demuxer was left would hand out the wrong frames as
    // if they were the ones asked for: the caller sees the failure as the end of input.
    if (!ok)
        state.endOfStream = true;
}

bool FFmpegReader::seekFrame(int32_t frameIndex)
{
    state.canRead = true;
    // Unlike reopen and seekTime, this leaves targetReached, the decoders and the queues as they
    // are.
    if (!validStream(state.firstVideoStream) || m_streams[state.firstVideoStream]->fps <= 0.0f)
        return false;
    state.seekTarget = frameIndex / double(m_streams[state.firstVideoStream]->fps);
    return seek(state.seekTarget);
}

void FFmpegReader::seekTime(double seconds, bool accurate)
{
    state.targetReached = !accurate;
    for (int s = 0; s < int(m_streams.size()); ++s) {
        flushDecoder(s);
        clearQueue(s);
    }
    // AVI input is not repositioned; only the target is set, and reading continues from the
    // current position.
    if (state.isAvi) {
        state.seekTarget = seconds;
        return;
    }
    state.seekTarget = std::max(seconds, 0.0);
    if (!seek(state.seekTarget))
        state.endOfStream = true;
}

double FFmpegReader::lastVideoTimeBefore(double seconds)
{
    // The demuxer ends up past the packets read here, so a later read starts after them.
    seek(seconds);
    const int s = state.firstVideoStream;
    if (!validStream(s))
        return 0.0;
    const double timeBase = av_q2d(m_streams[s]->timeBase);
    double last = 0.0;
    pAVData record;
    while (readPacket(record)) {
        if (record->streamIndex != s)
            continue;
        // Example: pts 270000 in 1/90000 with origin 0 gives 3.0 s. A result of 0 means no packet
        // of the stream came before `seconds`.
        const double t = double(record->packet->pts) * timeBase - m_originSeconds;
        if (t >= seconds)
            break;
        last = t;
    }
    return last;
}

double FFmpegReader::frameToSeconds(int64_t frame, int streamIndex) const
{
    if (!validStream(streamIndex) || m_streams[streamIndex]->fps <= 0.0f)
        return 0.0;
    return double(frame) / m_streams[streamIndex]->fps;
}

double FFmpegReader::ptsToSeconds(int64_t pts, int streamIndex) const
{
    // Unlike stampTime, the origin is not subtracted here.
    return validStream(streamIndex) ? double(pts) * av_q2d(m_streams[streamIndex]->timeBase) : 0.0;
}

int64_t FFmpegReader::secondsToFrame(double seconds, int streamIndex) const
{
    return validStream(streamIndex) ? std::llround(double(m_streams[streamIndex]->fps) * seconds) : 0;
}

int64_t FFmpegReader::secondsToPts(double seconds, int streamIndex) const
{
    if (!validStream(streamIndex))
        return 0;
    // Seconds become microseconds first: 1.5 s in a 1/90000 time base gives 135000.
    return av_rescale_q(int64_t(seconds * 1000000.0), AVRational{1, 1000000}, m_streams[streamIndex]->timeBase);
}

}  // namespace tarsin::ffmpeg
