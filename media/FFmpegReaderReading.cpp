// The reader's per-stream queues, reading packets, decoding, time stamping and the
// two read loops.

#include <cmath>
#include <cstdio>

#include "media/FFmpegReaderInternal.h"
#include "base/PerFrameLog.h"

namespace tarsin::ffmpeg {

// ---------------------------------------------------------------- queues

bool FFmpegReader::enqueue(int streamIndex, const pAVData& record)
{
    // Unlike pushData, this leaves state.currentStream as it was, so popCurrent keeps following
    // the stream of the last pushData.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return appendLocked(streamIndex, record);
}

// The caller must hold m_queueMutex. A null record or an index with no queue (such as a stream
// that appeared after the open) is refused with false and nothing is linked.
bool FFmpegReader::appendLocked(int streamIndex, const pAVData& record)
{
    if (!record || streamIndex < 0 || streamIndex >= int(m_queues.size()))
        return false;
    // Appending at the remembered tail keeps queueing constant-time however long a
    // chain grows; a record that brings a chain of its own moves the tail to its end.
    pAVData& tail = m_tails[streamIndex];
    // The tail is only followed when the queue is non-empty; popLocked and clearQueue reset the
    // tail whenever the head goes, so a non-null head always has a valid tail.
    if (!m_queues[streamIndex])
        m_queues[streamIndex] = record;
    else
        tail->next = record;
    tail = record;
    // Example: on an empty queue a record A already linked to B makes A the head and B the tail,
    // so the next append links after B.
    while (tail->next)
        tail = tail->next;
    return true;
}

bool FFmpegReader::pushData(const pAVData& record)
{
    if (!record)
        return false;
    // The current stream changes with the queue it names, under the same lock, so
    // a consumer thread's popCurrent never sees one without the other.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    state.currentStream = record->streamIndex;
    return appendLocked(record->streamIndex, record);
}

pAVData FFmpegReader::popData(int streamIndex)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return popLocked(streamIndex);
}

// The caller must hold m_queueMutex. The result is null for an invalid index or an empty queue.
pAVData FFmpegReader::popLocked(int streamIndex)
{
    if (streamIndex < 0 || streamIndex >= int(m_queues.size()) || !m_queues[streamIndex])
        return nullptr;
    pAVData head = std::move(m_queues[streamIndex]);
    // The record after the head becomes the new head; when there is none the queue slot is left
    // null.
    m_queues[streamIndex] = std::move(head->next);
    if (!m_queues[streamIndex])
        m_tails[streamIndex].reset();  // the tail must not keep a taken record alive
    // Cutting the link stops the returned record from keeping the rest of the queue alive and from
    // reaching records still queued.
    head->next.reset();
    return head;
}

// The lowest-numbered non-empty stream wins. The lock is dropped between reading the count and the
// pops, and each popData locks on its own, so another thread can change the queues in between.
pAVData FFmpegReader::takeAnyData()
{
    size_t count;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        count = m_queues.size();
    }
    for (size_t s = 0; s < count; ++s) {
        if (pAVData record = popData(int(s)))
            return record;
    }
    return nullptr;
}

pAVData FFmpegReader::popCurrent()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return popLocked(state.currentStream);
}

// An index with no queue counts as empty, so callers need no range check of their own.
bool FFmpegReader::queueEmpty(int streamIndex)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return streamIndex < 0 || streamIndex >= int(m_queues.size()) || !m_queues[streamIndex];
}

void FFmpegReader::clearQueue(int streamIndex)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (streamIndex < 0 || streamIndex >= int(m_queues.size()) || !m_queues[streamIndex])
        return;
    // Both head and tail are reset after the chain is released, so appendLocked sees a fresh
    // queue.
    AVData::releaseChain(m_queues[streamIndex]);
    m_queues[streamIndex].reset();
    m_tails[streamIndex].reset();
}

// ---------------------------------------------------------------- reading and decoding

bool FFmpegReader::readPacket(pAVData& record)
{
    // A passed-in record is reused and a null one replaced, so `record` is never null on return,
    // even when reading fails.
    if (record)
        AVData::releaseChain(record);
    else
        record = AVData::create();
    // Once canRead is false, no further av_read_frame happens until seek, seekFrame or reopen sets
    // it again.
    if (!m_formatContext || !state.canRead)
        return false;

    int result = AVERROR_UNKNOWN;
    try {
        // The previous packet's data is dropped so av_read_frame fills a blank packet.
        av_packet_unref(record->packet);
        result = av_read_frame(m_formatContext, record->packet);
    } catch (...) {
        LOG(INFO) << tarsin::formatLogLine("av_read_frame fail\n");
        result = AVERROR_UNKNOWN;
    }
    // Any error, end of file included, stops reading for good; readNext and readVideoFrame take
    // the false return as the end of input and start draining the decoders.
    if (result < 0) {
        state.canRead = false;
        AVData::releaseChain(record);
        logError(result);
        return false;
    }
    fillStreamInfo(record, record->packet->stream_index);
    VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
        "[ffmpeg_reader] read packet %s: -- size:%d, pts: %lld, dts: %lld, timebase:(%d/%d). \n",
        record->mediaType == AVMEDIA_TYPE_VIDEO ? "video" : "audio", record->packet->size,
        static_cast<long long>(record->packet->pts), static_cast<long long>(record->packet->dts), record->timeBase.num,
        record->timeBase.den);
    return true;
}

void FFmpegReader::fillStreamInfo(const pAVData& record, int streamIndex) const
{
    // The index is stored even when it is invalid, so decodeOne's own range check rejects the
    // record later.
    record->streamIndex = streamIndex;
    if (!validStream(streamIndex)) {
        // A stream that appeared after the open has no description and no queue.
        record->mediaType = AVMEDIA_TYPE_UNKNOWN;
        return;
    }
    const InputStream& stream = *m_streams[streamIndex];
    record->mediaType = stream.codecType;
    record->codecId = stream.codecId;
    record->codecContext = stream.codecContext;
    record->timeBase = stream.timeBase;
}

pAVData FFmpegReader::drainRecord(int streamIndex) const
{
    // The record's packet is never filled from the input; decodeOne treats a packet with no data
    // and size 0 as a request to drain.
    pAVData record = AVData::create();
    fillStreamInfo(record, streamIndex);
    return record;
}

FFmpegReader::DecodeResult FFmpegReader::decodeOne(const pAVData& record)
{
    if (!m_formatContext || !record)
        return DecodeResult::kFailed;
    if (record->mediaType != AVMEDIA_TYPE_VIDEO && record->mediaType != AVMEDIA_TYPE_AUDIO)
        return DecodeResult::kFailed;
    // The frame is allocated once per record and reused across calls.
    if (!record->frame && !(record->frame = av_frame_alloc())) {
        av_log(nullptr, AV_LOG_ERROR, "Alloc frame failed\n");
        return DecodeResult::kFailed;
    }

    AVPacket* packet = record->packet;
    if (m_live) {
        // The camera's SEI is cut out before the decoder sees the packet, and decoding
        // starts only with an SEI that is followed by an IDR slice.
        if (packet->size > 0 && av_packet_make_writable(packet) >= 0)
            parseCameraSei(packet->data, packet->size);
        // Until the SEI parser reports an IDR, every packet returns kNoFrame without reaching the
        // decoder.
        if (!m_sei.idrSeen())
            return DecodeResult::kNoFrame;
    }

    const int s = record->streamIndex;
    if (s < 0 || s >= int(m_decoders.size()) || !m_decoders[s] || !m_decoders[s]->opened)
        return DecodeResult::kFailed;
    Decoder& decoder = *m_decoders[s];
    AVCodecContext* context = decoder.context;
    record->gotFrame = 0;

    const bool drain = packet->data == nullptr && packet->size == 0;
    if (drain) {
        // The end-of-stream packet is sent once per drain; later drain calls only receive the
        // frames that are left.
        if (!decoder.draining) {
            avcodec_send_packet(context, nullptr);
            decoder.draining = true;
        }
    } else {
        // A decoder that was sent end-of-stream refuses new packets until it is flushed, so the
        // leftover frames are thrown away first.
        if (decoder.draining) {
            // A packet after a drain that was not run to its end: start afresh.
            decoder.dropWaiting();
            avcodec_flush_buffers(context);
            decoder.draining = false;
        }
        // EAGAIN means output must be taken before input is accepted. Each such frame is parked in
        // `waiting` and the send retried; a decoder holding two frames parks two, then takes the
        // packet.
        for (;;) {
            const int result = avcodec_send_packet(context, packet);
            if (result == AVERROR(EAGAIN)) {
                // The decoder still holds output; keep it for the following calls.
                AVFrame* waiting = av_frame_alloc();
                if (!waiting || avcodec_receive_frame(context, waiting) < 0) {
                    av_frame_free(&waiting);
                    av_log(nullptr, AV_LOG_ERROR, "Decoding failed\n");
                    logError(AVERROR(EAGAIN));
                    return DecodeResult::kFailed;
                }
                decoder.waiting.push_back(waiting);
                continue;
            }
            if (result < 0) {
                av_log(nullptr, AV_LOG_ERROR, "Decoding failed\n");
                logError(result);
                return DecodeResult::kFailed;
            }
            break;
        }
    }

    // Parked frames go out first, one per call, in the order received, so no frame is lost or
    // reordered.
    if (!decoder.waiting.empty()) {
        AVFrame* waiting = decoder.waiting.front();
        decoder.waiting.pop_front();
        av_frame_unref(record->frame);
        // The parked frame's buffers move into the record's frame, and only the empty shell is
        // freed.
        av_frame_move_ref(record->frame, waiting);
        av_frame_free(&waiting);
    } else {
        const int result = avcodec_receive_frame(context, record->frame);
        if (result == AVERROR(EAGAIN))
            return DecodeResult::kNoFrame;
        // kNoFrame here ends drainIntoQueue's loop, because decodeAndQueue turns it into kNothing.
        if (result == AVERROR_EOF) {
            // Drained: make the decoder ready for the packets of a later seek.
            avcodec_flush_buffers(context);
            decoder.draining = false;
            return DecodeResult::kNoFrame;
        }
        if (result < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Decoding failed\n");
            logError(result);
            return DecodeResult::kFailed;
        }
    }
    // stampTime reads frame->pts, so the decoder's best estimate replaces the raw value.
    record->frame->pts = record->frame->best_effort_timestamp;
    record->gotFrame = 1;
    return DecodeResult::kFrame;
}

bool FFmpegReader::decode(const pAVData& record)
{
    // No frame yet (kNoFrame) counts as success; only kFailed is an error.
    return decodeOne(record) != DecodeResult::kFailed;
}

void FFmpegReader::parseCameraSei(uint8_t* data, int& size)
{
    m_sei.parse(data, size);
}

// Returns true when the record lies before the seek target; dropBeforeTarget uses that to keep
// only the latest early record.
bool FFmpegReader::stampTime(const pAVData& record)
{
    if (!record)
        return false;
    // A record with a frame uses its pts, otherwise the packet's pts; either one missing falls
    // back to the packet's dts.
    int64_t t = record->frame ? record->frame->pts : record->packet->pts;
    if (t == AV_NOPTS_VALUE)
        t = record->packet->dts;
    AVRational timeBase = record->timeBase;
    if (validStream(record->streamIndex) && m_streams[record->streamIndex]->stream)
        timeBase = m_streams[record->streamIndex]->stream->time_base;
    // Seconds count from the first video picture, so that a file whose first packet
    // does not start at 0 (edit lists, B-frames) still numbers its frames from 0.
    record->seconds = t == AV_NOPTS_VALUE || timeBase.den == 0 ? 0.0 : double(t) * av_q2d(timeBase) - m_originSeconds;

    if (record->mediaType == AVMEDIA_TYPE_VIDEO) {
        const double fps = validStream(record->streamIndex) ? double(m_streams[record->streamIndex]->fps) : 0.0;
        // Example: 30 fps at 0.1001 s gives llround(3.003) = 3.
        int64_t frameIndex = std::llround(fps * record->seconds);
        if (m_live && m_lastFrameIndex != -1)
            frameIndex = frameIndex > m_lastFrameIndex + 2 ? frameIndex - 1 : m_lastFrameIndex + 1;
        record->frameIndex = frameIndex;
        m_lastFrameIndex = frameIndex;
    } else {
        record->frameIndex = 0;
    }

    // A negative target is clamped to 0, and 0 means no target, so nothing counts as before it.
    if (state.seekTarget < 0.0)
        state.seekTarget = 0.0;
    const double target = state.seekTarget;
    if (target == 0.0)
        return false;
    if (record->mediaType == AVMEDIA_TYPE_VIDEO)
        return record->seconds < target;
    // Audio is allowed one second of lead: for a 10 s target, audio at 9.5 s is not before it,
    // while video at 9.5 s is.
    if (record->mediaType == AVMEDIA_TYPE_AUDIO)
        return record->seconds < target - 1.0;
    return false;
}

void FFmpegReader::dropBeforeTarget(const pAVData& record, bool reachTarget)
{
    // Only video with reachTarget marks the target reached. With no target every record is at or
    // after it, so the first such video record sets the flag at once.
    const bool before = stampTime(record);
    if (!before) {
        if (reachTarget && record->mediaType == AVMEDIA_TYPE_VIDEO)
            state.targetReached = true;
    } else if (!state.targetReached) {
        // Keep only the latest record from before the target.
        clearQueue(record->streamIndex);
    }
}

FFmpegReader::QueueResult FFmpegReader::decodeAndQueue(const pAVData& record, bool decode, bool convert,
                                                       bool reachTarget, bool latestOnly)
{
    if (!record)
        return QueueResult::kFailed;
    if (decode) {
        const DecodeResult result = decodeOne(record);
        if (result == DecodeResult::kFailed)
            return QueueResult::kFailed;
        // No frame yet means nothing is stamped or queued; the record is left to the caller.
        if (result == DecodeResult::kNoFrame)
            return QueueResult::kNothing;
        // Conversion happens only on a decoded frame and is skipped when `decode` is false.
        if (convert && !convertFrame(record))
            return QueueResult::kFailed;
    }
    // Undecoded records are stamped too, from their packet's pts or dts.
    dropBeforeTarget(record, reachTarget);
    // Emptying the queue first leaves this record as the only one in it.
    if (latestOnly)
        clearQueue(record->streamIndex);
    // pushData also makes this record's stream the current one for popCurrent.
    return pushData(record) ? QueueResult::kQueued : QueueResult::kFailed;
}

bool FFmpegReader::processData(const pAVData& record, bool decode)
{
    return decodeAndQueue(record, decode, true, true) != QueueResult::kFailed;
}

bool FFmpegReader::processPacket(const pAVData& record, bool decode)
{
    return decodeAndQueue(record, decode, false, false) != QueueResult::kFailed;
}

bool FFmpegReader::drainIntoQueue(int streamIndex, bool convert, bool reachTarget, bool latestOnly)
{
    for (;;) {
        // The loop stops on the first call that queues nothing: the drained decoder (kNothing) or
        // a failure both return false.
        if (decodeAndQueue(drainRecord(streamIndex), true, convert, reachTarget, latestOnly) != QueueResult::kQueued)
            return false;
        // True only when a queued frame leaves the target reached, for example the first video
        // frame at or after a seek target, or any frame once the flag is already set.
        if (state.targetReached)
            return true;
    }
}

bool FFmpegReader::endReading()
{
    // Returns false so callers can return its result directly; reading stops until a seek clears
    // endOfStream.
    state.endOfStream = true;
    return false;
}

void FFmpegReader::flushDecoder(int streamIndex)
{
    // Frames still inside the decoder belong to the old position: drop them and
    // leave the decoder ready for new packets.
    if (!validStream(streamIndex) || streamIndex >= int(m_decoders.size()) || !m_decoders[streamIndex])
        return;
    Decoder& decoder = *m_decoders[streamIndex];
    decoder.dropWaiting();
    decoder.draining = false;
    if (decoder.opened)
        avcodec_flush_buffers(decoder.context);
}

// Returns true once something usable is queued: video only after the target is reached, audio on
// any queued packet.
bool FFmpegReader::readNext(bool wantVideo, bool wantAudio, bool decodeVideo, bool decodeAudio)
{
    for (;;) {
        if (state.endOfStream)
            return false;
        pAVData record;
        if (!readPacket(record)) {
            // End of the input: what the decoders still hold comes out first.
            for (int s = 0; s < int(m_streams.size()); ++s) {
                const int type = m_streams[s]->codecType;
                const bool drainVideo = type == AVMEDIA_TYPE_VIDEO && wantVideo && decodeVideo;
                const bool drainAudio = type == AVMEDIA_TYPE_AUDIO && wantAudio && decodeAudio;
                // Audio drains neither convert nor reach the target, so for audio this returns
                // true only if the target was already reached.
                if ((drainVideo || drainAudio) && drainIntoQueue(s, drainVideo, drainVideo))
                    return true;
            }
            // Records queued earlier still let the caller pop, even when every drain came up
            // empty.
            for (int s = 0; s < int(m_streams.size()); ++s) {
                if (!queueEmpty(s))
                    return true;
            }
            return endReading();
        }

        if (record->mediaType == AVMEDIA_TYPE_VIDEO) {
            if (!wantVideo)
                continue;
            const QueueResult result = decodeAndQueue(record, decodeVideo, true, true);
            if (result == QueueResult::kFailed)
                return endReading();
            // A video packet that gave no frame yet, or a frame before the target, leads to the
            // next packet.
            if (result == QueueResult::kQueued && state.targetReached)
                return true;
        } else if (record->mediaType == AVMEDIA_TYPE_AUDIO) {
            if (!wantAudio)
                continue;
            const QueueResult result = decodeAndQueue(record, decodeAudio, false, false);
            if (result == QueueResult::kFailed)
                return endReading();
            if (result == QueueResult::kQueued)
                return true;
        }
        // Packets of any other kind (subtitles, data) are nothing the caller could take.
    }
}

bool FFmpegReader::readVideoFrame(pAVData& out, bool decode, bool withAudio)
{
    for (;;) {
        if (state.endOfStream)
            return false;
        pAVData record;
        if (!readPacket(record)) {
            bool reached = false;
            if (decode) {
                for (const int s : state.videoStreamIndices) {
                    // The first stream that reaches the target stops the drain; streams other than
                    // the first video stream keep only their latest record.
                    if ((reached = drainIntoQueue(s, true, true, s != state.firstVideoStream)))
                        break;
                }
            }
            // With records still queued for the first video stream, the loop falls through and
            // pops them.
            if (!reached && queueEmpty(state.firstVideoStream))
                return endReading();
        } else if (record->mediaType == AVMEDIA_TYPE_VIDEO) {
            // Only the first video stream is handed out here. Any other is decoded and
            // queued too, for a caller that takes it, but keeps only its latest record:
            // nothing else would ever empty its queue.
            const bool otherStream = record->streamIndex != state.firstVideoStream;
            const QueueResult result = decodeAndQueue(record, decode, true, true, otherStream);
            if (result == QueueResult::kFailed)
                return endReading();
            // Reading goes on until a frame at or after the target is queued.
            if (result == QueueResult::kNothing || !state.targetReached)
                continue;
        } else if (record->mediaType == AVMEDIA_TYPE_AUDIO) {
            if (!withAudio)
                continue;
            // Audio is queued undecoded for another consumer; the loop still tries to pop the
            // first video queue, which may be empty.
            if (decodeAndQueue(record, false, false, false) == QueueResult::kFailed)
                return endReading();
        }

        // Without decoding the packets themselves are what the caller asked for.
        pAVData taken = popData(state.firstVideoStream);
        // A record popped without a decoded frame while decoding is discarded, and reading
        // continues.
        if (taken && taken->mediaType == AVMEDIA_TYPE_VIDEO && (!decode || (taken->frame && taken->gotFrame))) {
            out = std::move(taken);
            return true;
        }
    }
}

bool FFmpegReader::readVideoMat(cv::Mat& mat, bool decode, bool withAudio)
{
    pAVData record;
    if (!readVideoFrame(record, decode, withAudio))
        return false;
    // cv::Mat assignment shares the pixel buffer of the first plane instead of copying it.
    mat = record->planes[0];
    return true;
}

bool FFmpegReader::readVideoImage(cv::Mat& mat)
{
    // Decodes the first video stream and leaves audio packets unread into any queue.
    return readVideoMat(mat, true, false);
}

}  // namespace tarsin::ffmpeg
