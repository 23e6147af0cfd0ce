// Picture paths of the writer: planar YUV 4:2:0, NV12 and ProRes 10-bit 4:2:2,
// the encoder call shared with audio, and the encoding statistics.

#include "media/FFmpegWriter.h"
#include "base/PerFrameLog.h"

#include <cinttypes>
#include <cstdio>

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "media/FFmpegWriterInternal.h"

namespace tarsin::ffmpeg {

namespace {

// The encoder may keep a reference to a picture after the call (frame
// threading); the buffer then keeps the cv::Mat, and so its pixels, alive.
void releaseMat(void* opaque, uint8_t*)
{
    // Deletes the heap Mat header that attachPicture hands over as the buffer's opaque pointer;
    // destroying it drops that header's share of the Mat's pixels, so they are freed only once no
    // other Mat still refers to them.
    delete static_cast<cv::Mat*>(opaque);
}

// Points `frame` at a planar 4:2:0 or NV12 picture held in one continuous Mat
// of height * 1.5 rows, sharing its pixels through a reference-counted buffer.
bool attachPicture(AVFrame* frame, const cv::Mat& picture, int width, int height, AVPixelFormat format)
{
    // Row strides are taken as `width`, so the Mat must have no row padding; callers pass a
    // continuous staging Mat that was created or cloned at exactly width columns.
    frame->width = width;
    frame->height = height;
    frame->format = format;
    uint8_t* base = picture.data;
    frame->data[0] = base;
    frame->linesize[0] = width;
    // NV12 keeps one interleaved UV plane right after luma; each of its height/2 rows holds
    // width/2 U,V pairs, so its stride equals the luma width.
    if (format == AV_PIX_FMT_NV12) {
        frame->data[1] = base + static_cast<size_t>(width) * height;
        frame->linesize[1] = width;
    } else {
        // Planar 4:2:0 layout, e.g. 1920x1080: Y holds 2073600 bytes at offset 0, U starts at
        // 2073600, V at 2073600 + 518400 = 2592000, and both chroma strides are 960.
        frame->data[1] = base + static_cast<size_t>(width) * height;
        frame->data[2] = frame->data[1] + static_cast<size_t>(width) * height / 4;
        frame->linesize[1] = width / 2;
        frame->linesize[2] = width / 2;
    }
    // The buffer covers the whole Mat and owns a new Mat header as its opaque pointer, so the
    // pixels outlive `picture` for as long as the frame or the encoder holds a reference. The
    // READONLY flag keeps anyone holding the buffer from writing into pixels that staging or the
    // caller may still share.
    frame->buf[0] = av_buffer_create(base, picture.total() * picture.elemSize(), releaseMat, new cv::Mat(picture),
                                     AV_BUFFER_FLAG_READONLY);
    return frame->buf[0] != nullptr;
}

// Planar U and V of an I420 picture from the interleaved UV plane of NV12.
void nv12ToI420(const uint8_t* luma, const uint8_t* chroma, int stride, int width, int height, cv::Mat& target)
{
    // The target is always a continuous I420 picture of height * 1.5 rows; luma is copied through
    // a view that honours the source stride, so padded source rows are handled.
    target.create(height * 3 / 2, width, CV_8UC1);
    cv::Mat(height, width, CV_8UC1, const_cast<uint8_t*>(luma), stride).copyTo(target.rowRange(0, height));
    // The UV plane is seen as height/2 rows of width/2 two-channel pixels at the same stride as
    // luma, one channel per chroma component.
    const cv::Mat uv(height / 2, width / 2, CV_8UC2, const_cast<uint8_t*>(chroma), stride);
    uint8_t* u = target.data + static_cast<size_t>(width) * height;
    uint8_t* v = u + static_cast<size_t>(width) * height / 4;
    // Both plane headers wrap the target's own memory after luma; because they already have the
    // size and type split produces, split fills them in place instead of allocating.
    cv::Mat planes[2] = {cv::Mat(height / 2, width / 2, CV_8UC1, u), cv::Mat(height / 2, width / 2, CV_8UC1, v)};
    cv::split(uv, planes);
}

// The interleaved UV plane of NV12 from the planar chroma of I420.
void i420ToNv12(const cv::Mat& source, int width, int height, cv::Mat& target)
{
    // Source chroma is located by offsets from `width`, so `source` must be continuous with a
    // stride of exactly `width`; encodeImage clones a non-continuous picture before calling this.
    target.create(height * 3 / 2, width, CV_8UC1);
    source.rowRange(0, height).copyTo(target.rowRange(0, height));
    const uint8_t* u = source.data + static_cast<size_t>(width) * height;
    const uint8_t* v = u + static_cast<size_t>(width) * height / 4;
    const cv::Mat planes[2] = {cv::Mat(height / 2, width / 2, CV_8UC1, const_cast<uint8_t*>(u)),
                               cv::Mat(height / 2, width / 2, CV_8UC1, const_cast<uint8_t*>(v))};
    // This two-channel header wraps the target memory after the luma rows, so merge writes the
    // interleaved U,V pairs straight into the NV12 result.
    cv::Mat uv(height / 2, width / 2, CV_8UC2, target.data + static_cast<size_t>(width) * height);
    cv::merge(planes, 2, uv);
}

// Staging memory still referenced by an encoder (or by the caller) must not
// be overwritten: a new buffer is taken instead.
void releaseIfShared(cv::Mat& staging)
{
    // A refcount above 1 means another Mat shares these pixels, for example a caller's picture
    // adopted without copying, or a header still held by an encoder's buffer. Releasing makes the
    // next create or cvtColor allocate fresh memory; with a sole owner the existing memory is
    // reused when the size matches.
    if (staging.u && staging.u->refcount > 1)
        staging.release();
}

}  // namespace

// A frameIndex of -1 makes stampPicture number the picture from the stream's counter. m_failed is
// only ever set here, never cleared, so one failure stays recorded.
bool FFmpegWriter::encodeFrame(const cv::Mat& picture)
{
    auto data = AVData::create();
    data->mediaType = AVMEDIA_TYPE_VIDEO;
    data->streamIndex = m_firstVideoIndex;
    data->frameIndex = -1;
    data->planes[0] = picture;
    const bool ok = dispatch(data);
    if (!ok)
        m_failed = true;
    return ok;
}

// pixelFormat lets a one-channel picture be read as NV12 instead of planar 4:2:0; a caller-given
// frameIndex of 1 or more is kept as the timestamp source.
bool FFmpegWriter::encodeTimedFrame(const cv::Mat& picture, int64_t frameIndex, double seconds, int pixelFormat)
{
    auto data = AVData::create();
    data->mediaType = AVMEDIA_TYPE_VIDEO;
    data->streamIndex = m_firstVideoIndex;
    data->frameIndex = frameIndex;
    data->seconds = seconds;
    data->pixelFormat = pixelFormat;
    data->planes[0] = picture;
    const bool ok = dispatch(data);
    if (!ok)
        m_failed = true;
    return ok;
}

bool FFmpegWriter::encodeData(const pAVData& data)
{
    const bool ok = dispatch(data);
    if (!ok)
        m_failed = true;
    return ok;
}

// Skips dispatch and its picture conversion, sending data->frame as is; a null frame is passed to
// the encoder, which in libavcodec means draining it.
bool FFmpegWriter::encodeOwnFrame(const pAVData& data)
{
    const bool ok = data && encodeAvFrame(data, data->frame);
    if (!ok)
        m_failed = true;
    return ok;
}

// The order decides the path: a record carrying pixels is converted even if it also has an
// AVFrame, whose object is then reused; a ready frame comes next, and anything else is treated as
// a packet.
bool FFmpegWriter::dispatch(const pAVData& data)
{
    if (!data)
        return false;
    if (data->planes[0].total() > 0)
        return encodeImage(data);  // also the ProRes path, once the stream is known
    if (data->frame)
        return encodeAvFrame(data, data->frame);
    return transcodePacket(data);
}

// Runs under m_queueMutex. A record with no stream falls back to the first video stream; if none
// exists yet, one is created at the picture's size and the header is written, so the first picture
// fixes the encoder's dimensions.
bool FFmpegWriter::prepareVideoStream(const pAVData& data, int width, int height)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (data->streamIndex == -1)
        data->streamIndex = m_firstVideoIndex;
    if (data->streamIndex == -1) {
        auto stream = addVideoStream();
        stream->setParameter(kParamWidth, width);
        stream->setParameter(kParamHeight, height);
        if (writeHeader(true) != 0)
            return false;
        data->streamIndex = m_firstVideoIndex;
    }
    if (!validPosition(data->streamIndex))
        return false;
    const AVCodecContext* encoder = m_streams[data->streamIndex]->encoder;
    if (!encoder)
        return false;
    // A picture of another size than the encoder's would be read out of bounds.
    if (encoder->width != width || encoder->height != height) {
        av_log(nullptr, AV_LOG_ERROR, "Picture %dx%d does not match the encoder's %dx%d\n", width, height,
               encoder->width, encoder->height);
        return false;
    }
    return true;
}

void FFmpegWriter::stampPicture(OutputStream& stream, AVData& data)
{
    // Indexes below 1 (the -1 of encodeFrame or 0) take the next counter value, so automatic
    // numbering starts at 1; a caller's index of 1 or more is kept and the counter does not move.
    if (data.frameIndex < 1)
        data.frameIndex = ++stream.frameCounter;
    // picturePts converts the frame index into this stream time base, and encodeAvFrame later
    // rescales it from there into the encoder's time base.
    data.timeBase = stream.timeBase;
}

namespace {

// Size of the picture a video record carries: BGR, or one channel of planar
// 4:2:0 / NV12 with 1.5 rows per picture row. False for anything else, before
// a stream is created for it.
bool pictureSize(const AVData& data, int& width, int& height)
{
    const cv::Mat& picture = data.planes[0];
    if (picture.empty() || data.mediaType != AVMEDIA_TYPE_VIDEO || picture.depth() != CV_8U)
        return false;
    if (picture.channels() != 1 && picture.channels() != 3)
        return false;
    width = picture.cols;
    // Truncation exposes odd row counts: 1620 rows give height 1080 and pass the check below,
    // while 1621 rows also give 1080 but fail because 1080 * 3 / 2 is 1620.
    height = picture.channels() == 1 ? static_cast<int>(picture.rows / 1.5) : picture.rows;
    return picture.channels() == 3 || picture.rows == height * 3 / 2;
}

int64_t picturePts(const OutputStream& stream, const AVData& data)
{
    // A frame lasts about 1/fps, approximated as a fraction with denominator at most 65536. At 25
    // fps in a 1/12800 time base, index 5 gives 5 * 512 = 2560, and an auto-numbered first picture
    // gets 512, not 0. PASS_MINMAX leaves INT64_MIN and INT64_MAX unchanged.
    const AVRational frameDuration = av_d2q(1.0 / stream.params.fps, 65536);
    return av_rescale_q_rnd(data.frameIndex, frameDuration, data.timeBase,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

}  // namespace

OutputStream* FFmpegWriter::streamForPicture(const pAVData& data, int& width, int& height)
{
    // The size check runs first, so an unsupported picture never causes a stream to be created or
    // a header to be written.
    if (!pictureSize(*data, width, height) || !prepareVideoStream(data, width, height))
        return nullptr;
    return m_streams[data->streamIndex].get();
}

bool FFmpegWriter::encodeImage(const pAVData& data)
{
    int width = 0;
    int height = 0;
    OutputStream* found = streamForPicture(data, width, height);
    if (!found)
        return false;
    OutputStream& stream = *found;
    if (stream.isProres)
        return encodeProresImage(data, stream, width, height);
    const cv::Mat picture = data->planes[0];

    // The encoder takes planar 4:2:0 (software) or NV12 (hardware modes).
    const AVPixelFormat format = stream.encoder->pix_fmt == AV_PIX_FMT_NV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    // Only one-channel pictures can be NV12 input; for BGR the pixelFormat field plays no part.
    const bool inputNv12 = data->pixelFormat == AV_PIX_FMT_NV12 && picture.channels() == 1;
    // BGR is always converted into staging, first to I420 and, for an NV12 encoder, through a
    // temporary I420 Mat into NV12.
    if (picture.channels() == 3) {
        releaseIfShared(stream.staging);
        if (format == AV_PIX_FMT_NV12) {
            cv::Mat i420;
            cv::cvtColor(picture, i420, cv::COLOR_BGR2YUV_I420);
            i420ToNv12(i420, width, height, stream.staging);
        } else {
            cv::cvtColor(picture, stream.staging, cv::COLOR_BGR2YUV_I420);
        }
    } else if (inputNv12 == (format == AV_PIX_FMT_NV12) && picture.isContinuous()) {
        // Staging now shares the caller's pixels. This is why every path that writes into staging
        // first calls releaseIfShared.
        stream.staging = picture;  // shared, no copy
    } else {
        releaseIfShared(stream.staging);
        // Format mismatches are converted. NV12 chroma is found at picture.step * height, so
        // padded rows are honoured; I420 input must be continuous, so it is cloned first. A
        // matching but non-continuous picture is cloned to drop its padding.
        if (inputNv12 && format == AV_PIX_FMT_YUV420P)
            nv12ToI420(picture.data, picture.data + picture.step * height, static_cast<int>(picture.step), width,
                       height, stream.staging);
        else if (!inputNv12 && format == AV_PIX_FMT_NV12)
            i420ToNv12(picture.isContinuous() ? picture : picture.clone(), width, height, stream.staging);
        else
            stream.staging = picture.clone();
    }

    // Stamping comes before pts, since picturePts reads the frame index and time base set here.
    stampPicture(stream, *data);
    if (!data->frame)
        data->frame = av_frame_alloc();
    if (!data->frame) {
        av_log(nullptr, AV_LOG_ERROR, "Alloc AvFrame failed\n");
        return false;
    }
    // The record's frame may be reused from an earlier call; unreferencing drops its old buffers
    // and resets its fields before the new picture is attached.
    av_frame_unref(data->frame);
    if (!attachPicture(data->frame, stream.staging, width, height, format)) {
        av_log(nullptr, AV_LOG_ERROR, "Alloc AvFrame failed\n");
        return false;
    }
    data->frame->pts = picturePts(stream, *data);
    const bool ok = encodeAvFrame(data, data->frame);
    av_frame_unref(data->frame);  // the encoder holds its own reference if it needs one
    return ok;
}

// Pictures reach the 10-bit 4:2:2 LE ProRes input through planar 8-bit 4:2:0 held in staging, then
// a swscale conversion into a pooled buffer.
bool FFmpegWriter::encodeProresImage(const pAVData& data, OutputStream& stream, int width, int height)
{
    const cv::Mat picture = data->planes[0];

    // BGR goes through I420 first; a one-channel picture is taken as planar 4:2:0 and adopted,
    // copied only when it has row padding, because the plane pointers below assume a stride of
    // `width`.
    if (picture.channels() > 1) {
        releaseIfShared(stream.staging);
        cv::cvtColor(picture, stream.staging, cv::COLOR_BGR2YUV_I420);
    } else {
        stream.staging = picture.isContinuous() ? picture : picture.clone();
    }
    stampPicture(stream, *data);

    constexpr AVPixelFormat kProresFormat = AV_PIX_FMT_YUV422P10LE;
    // The scaler is built once per stream from the first picture's size; later pictures match it
    // because prepareVideoStream rejects any other size.
    if (!stream.proresScaler) {
        stream.proresScaler = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, kProresFormat,
                                             SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!stream.proresScaler) {
            LOG(INFO) << tarsin::formatLogLine("sws_getContext fail\n");
            return false;
        }
    }
    // The buffer size and plane layout use the same 32-byte alignment, so av_image_fill_arrays
    // lays planes out within exactly one pool buffer.
    constexpr int kAlign = 32;
    const int pictureBytes = av_image_get_buffer_size(kProresFormat, width, height, kAlign);
    if (!stream.proresPool && pictureBytes > 0)
        stream.proresPool = av_buffer_pool_init(static_cast<size_t>(pictureBytes), nullptr);
    // Any failure here (no pool, no frame, no pooled buffer, bad layout) ends with `scaled` null
    // and one error report.
    AVFrame* scaled = stream.proresPool ? av_frame_alloc() : nullptr;
    if (scaled) {
        scaled->format = kProresFormat;
        scaled->width = width;
        scaled->height = height;
        scaled->buf[0] = av_buffer_pool_get(stream.proresPool);
        if (!scaled->buf[0] || av_image_fill_arrays(scaled->data, scaled->linesize, scaled->buf[0]->data, kProresFormat,
                                                    width, height, kAlign) < 0)
            av_frame_free(&scaled);
    }
    if (!scaled) {
        av_log(nullptr, AV_LOG_ERROR, "Alloc AvFrame failed\n");
        return false;
    }
    // I420 plane offsets in staging: for 1920x1080, U starts at 2073600 and V at 2073600 * 5 / 4 =
    // 2592000.
    const uint8_t* source[4] = {stream.staging.data, stream.staging.data + static_cast<size_t>(width) * height,
                                stream.staging.data + static_cast<size_t>(width) * height * 5 / 4, nullptr};
    const int sourceStrides[4] = {width, width / 2, width / 2, 0};
    sws_scale(stream.proresScaler, source, sourceStrides, 0, height, scaled->data, scaled->linesize);
    scaled->pts = picturePts(stream, *data);
    const bool ok = encodeAvFrame(data, scaled);
    // Freeing the frame drops its reference to the pooled buffer, which returns to the pool once
    // the encoder has released its own reference too.
    av_frame_free(&scaled);
    return ok;
}

// Chroma must follow the luma rows directly at the same stride: the UV plane starts at stride *
// height.
bool FFmpegWriter::encodeNv12Frame(const uint8_t* memory, int stride, int width, int height, int64_t frameIndex,
                                   double seconds)
{
    auto data = AVData::create();
    data->mediaType = AVMEDIA_TYPE_VIDEO;
    data->streamIndex = m_firstVideoIndex;
    data->frameIndex = frameIndex;
    data->seconds = seconds;
    // Null memory or a stride narrower than width fails before any stream is created or header
    // written.
    bool ok = memory && stride >= width && prepareVideoStream(data, width, height);
    if (ok) {
        OutputStream& stream = *m_streams[data->streamIndex];
        stampPicture(stream, *data);
        if (!data->frame)
            data->frame = av_frame_alloc();
        if (!data->frame) {
            av_log(nullptr, AV_LOG_ERROR, "Alloc AvFrame failed\n");
            ok = false;
        } else if (stream.encoder->pix_fmt == AV_PIX_FMT_NV12) {
            // Not reference-counted: the encoder copies what it keeps, so the
            // caller may release its memory when the call returns.
            AVFrame* frame = data->frame;
            frame->width = width;
            frame->height = height;
            frame->format = AV_PIX_FMT_NV12;
            frame->data[0] = const_cast<uint8_t*>(memory);
            frame->data[1] = const_cast<uint8_t*>(memory) + static_cast<size_t>(stride) * height;
            frame->linesize[0] = stride;
            frame->linesize[1] = stride;
            frame->pts = picturePts(stream, *data);
            ok = encodeAvFrame(data, frame);
            // The frame has no buffers, so this only resets its fields and plane pointers to the
            // caller's memory.
            av_frame_unref(frame);
        } else {
            releaseIfShared(stream.staging);
            nv12ToI420(memory, memory + static_cast<size_t>(stride) * height, stride, width, height, stream.staging);
            // A software encoder gets the I420 copy in staging, shared with the encoder through a
            // reference-counted buffer like encodeImage's pictures.
            ok = attachPicture(data->frame, stream.staging, width, height, AV_PIX_FMT_YUV420P);
            if (ok) {
                data->frame->pts = picturePts(stream, *data);
                ok = encodeAvFrame(data, data->frame);
            }
            av_frame_unref(data->frame);
        }
    }
    if (!ok)
        m_failed = true;
    return ok;
}

// Only video and audio records are accepted; audio goes through the FIFO path. For video a null
// frame is sent as is, which drains the encoder.
bool FFmpegWriter::encodeAvFrame(const pAVData& data, AVFrame* frame)
{
    if (!data || (data->mediaType != AVMEDIA_TYPE_VIDEO && data->mediaType != AVMEDIA_TYPE_AUDIO))
        return false;
    if (!validPosition(data->streamIndex))
        return false;
    OutputStream& stream = *m_streams[data->streamIndex];
    if (!stream.encoder)
        return false;
    if (data->mediaType == AVMEDIA_TYPE_AUDIO)
        return encodeAudioThroughFifo(data, stream, frame);

    const AVCodecContext* encoder = stream.encoder;
    if (frame) {
        // Example: pts 2560 in 1/12800 becomes 5 in an encoder time base of 1/25. Without a valid
        // record time base the pts is taken as already in the encoder's.
        if (data->timeBase.den > 0 && data->timeBase.num > 0)
            frame->pts = av_rescale_q(frame->pts, data->timeBase, encoder->time_base);
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
            "[ffmpeg_writer] encodeAvFrame %s pAvFrame->pts %" PRId64 "(%d/%d).\n", mediaKind(data->mediaType),
            frame->pts, encoder->time_base.num, encoder->time_base.den);
    }
    bool gotPacket = false;
    return sendToEncoder(data, stream, frame, gotPacket);
}

bool FFmpegWriter::sendToEncoder(const pAVData& data, OutputStream& stream, AVFrame* frame, bool& gotPacket)
{
    AVCodecContext* encoder = stream.encoder;
    const bool video = data->mediaType == AVMEDIA_TYPE_VIDEO;
    const char* kind = mediaKind(data->mediaType);
    // Packets are returned in the record's time base when it has one, otherwise in the stream's.
    const AVRational packetTimeBase =
        (data->timeBase.den > 0 && data->timeBase.num > 0) ? data->timeBase : stream.timeBase;

    // The incoming record's packet and flag are cleared first, so a call that yields no packet
    // leaves gotFrame at 0.
    av_packet_unref(data->packet);
    data->gotFrame = 0;
    gotPacket = false;

    // Sending and receiving hold m_queueMutex, the same lock under which prepareVideoStream
    // creates streams and reads encoder settings.
    std::unique_lock<std::mutex> lock(m_queueMutex);
    int result = avcodec_send_frame(encoder, frame);
    if (result == AVERROR_EOF && !frame)
        result = 0;  // already drained
    if (result < 0) {
        lock.unlock();
        av_log(nullptr, AV_LOG_ERROR, "Error encoding %s frame:\n", kind);
        av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
        return false;
    }

    // An encoder may give no packet (still filling its pipeline), one, or
    // several (draining); every one of them is written in order.
    pAVData out = data;
    // The loop receives until the encoder reports EAGAIN (needs more input) or EOF (fully
    // drained); both count as success.
    for (;;) {
        result = avcodec_receive_packet(encoder, out->packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            lock.unlock();
            // With no packet, updateStatistics only starts the measurement on the first call and
            // records nothing.
            if (video && !gotPacket)
                updateStatistics(*data, stream, nullptr);
            return true;
        }
        if (result < 0) {
            lock.unlock();
            av_log(nullptr, AV_LOG_ERROR, "Error encoding %s frame:\n", kind);
            av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
            return false;
        }
        gotPacket = true;
        out->gotFrame = 1;
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
            "[ffmpeg_writer] encodeAvFrame %s pkt pts=%" PRId64 "(%d/%d), size=%d got_frame=%d\n", kind,
            out->packet->pts, encoder->time_base.num, encoder->time_base.den, out->packet->size, out->gotFrame);
        lock.unlock();
        // The statistics lock is never taken together with the queue lock.
        if (video)
            updateStatistics(*data, stream, out->packet);

        // Without a duration the MP4 muxer gives the last picture none, and
        // its edit list then cuts that picture off when the frame rate does
        // not divide the track's time scale evenly.
        if (video && out->packet->duration <= 0 && encoder->framerate.num > 0 && encoder->framerate.den > 0)
            out->packet->duration = av_rescale_q(1, av_inv_q(encoder->framerate), encoder->time_base);
        // Moves pts, dts and duration into packetTimeBase, e.g. duration 1 in 1/25 becomes 512 in
        // 1/12800.
        av_packet_rescale_ts(out->packet, encoder->time_base, packetTimeBase);
        out->timeBase = packetTimeBase;
        // Audio records get their time in seconds from the packet pts; video keeps the seconds
        // given by the caller.
        if (!video && out->packet->pts != AV_NOPTS_VALUE)
            out->seconds = out->packet->pts * av_q2d(packetTimeBase);
        // On failure the queue lock is already released, so returning here leaves it unlocked.
        if (!writePacket(out))
            return false;

        // `out` has already been handed to writePacket, so any further packet goes into a new
        // record labelled with the same stream, kind, time base, seconds and frame index.
        auto next = AVData::create();
        next->streamIndex = data->streamIndex;
        next->mediaType = data->mediaType;
        next->timeBase = packetTimeBase;
        next->seconds = data->seconds;
        next->frameIndex = data->frameIndex;
        out = next;
        // The lock is taken again before the next receive, restoring the state the loop starts
        // each turn with.
        lock.lock();
    }
}

void FFmpegWriter::updateStatistics(const AVData& data, OutputStream& stream, const AVPacket* packet)
{
    // The first call, with or without a packet, records the starting frame index and resets the
    // counter and both rings.
    if (m_statsFirstFrameIndex < 0) {
        m_statsFirstFrameIndex = data.frameIndex;
        m_encodedVideoPackets = 0;
        m_clockRing.assign(kStatsWindow, 0);
        m_sizeRing.assign(kStatsWindow, 0);
    }
    if (!packet)
        return;

    const int64_t count = m_encodedVideoPackets.load();
    // Slot i is the ring position for this packet, based on the count before it; the counter only
    // advances at the end.
    const int i = static_cast<int>(count % kStatsWindow);
    m_sizeRing[i] = packet->size;
    m_clockRing[i] = m_statisticsClock();

    double elapsed = 0.0;
    double fps = 0.0;
    int64_t bytes = 0;
    // Once the ring is full, slot (i + 1) holds the oldest stamp, so elapsed spans kStatsWindow -
    // 1 intervals. Example: a 61-slot window spanning 2000 clock units gives 60 / 2.0 = 30 fps;
    // the bytes exclude the newest packet.
    if (count >= kStatsWindow) {
        elapsed = (m_clockRing[i] - m_clockRing[(i + 1) % kStatsWindow]) / 1000.0;
        fps = (kStatsWindow - 1) / elapsed;
        for (int k = 0; k < kStatsWindow; ++k)
            if (k != i)
                bytes += m_sizeRing[k];
    } else if (count > 30) {
        // Before the ring fills, timing starts at slot 0, so i intervals separate it from the
        // newest stamp, and the bytes counted are those of packets 0 to i - 1.
        elapsed = (m_clockRing[i] - m_clockRing[0]) / 1000.0;
        fps = i / elapsed;
        for (int k = 0; k < i; ++k)
            bytes += m_sizeRing[k];
    }
    if (elapsed > 0.0) {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        // Dropped rate is the nominal rate minus the measured one, truncated and floored at 0: 30
        // - 27.6 gives 2.
        const int dropped = static_cast<int>(stream.params.fps - fps);
        m_droppedFps = dropped > 0 ? dropped : 0;
        // Dividing bytes per second by 125 converts to kilobits per second (8 / 1000): 250000
        // bytes over 2.0 gives 1000 kbps.
        m_bitrateKbps = static_cast<int>(bytes / elapsed / 125.0);
        m_measuredFps = fps;
    }
    m_encodedVideoPackets += 1;
}

}  // namespace tarsin::ffmpeg
