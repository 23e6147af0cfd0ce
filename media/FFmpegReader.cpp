#include "media/FFmpegReader.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>

#include "media/FFmpegError.h"
#include "media/SteadyClock.h"
#include "media/redactUrl.h"
#include "platform/CaptureInput.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/hwcontext.h>
#include <libswscale/swscale.h>
}

namespace tarsin::ffmpeg {
namespace {

// Conversion buffers kept for reuse; more are made only while consumers hold them all.
constexpr size_t kConvertPoolLimit = 100;
constexpr int kPlaneAlignment = 32;

void logError(int error)
{
    av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(error).c_str());
}

// An open attempt that failed: `message` (a format whose one %s takes the URL) and
// FFmpeg's error text to FFmpeg's log. Returns false, for the attempt to return.
bool openFailed(const char* message, const std::string& shownUrl, int error)
{
    av_log(nullptr, AV_LOG_ERROR, message, shownUrl.c_str());
    logError(error);
    return false;
}

// The option dictionary of one open attempt, freed with it.
struct OpenOptions {
    AVDictionary* entries = nullptr;
    OpenOptions() = default;
    OpenOptions(const OpenOptions&) = delete;
    OpenOptions& operator=(const OpenOptions&) = delete;
    ~OpenOptions() { av_dict_free(&entries); }
    void set(const char* key, const char* value) { av_dict_set(&entries, key, value, 0); }
};

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

AVPixelFormat getFormatCuda(AVCodecContext*, const AVPixelFormat*)
{
    return AV_PIX_FMT_CUDA;
}

AVPixelFormat getFormatNv12(AVCodecContext*, const AVPixelFormat*)
{
    return AV_PIX_FMT_NV12;
}

size_t alignedStride(int bytes)
{
    return size_t(FFALIGN(bytes, kPlaneAlignment));
}

// A plane of `rows` x `cols` elements of `type` at `offset` in a one-row byte buffer.
// It shares the buffer's reference count, so it keeps the buffer alive.
cv::Mat planeView(const cv::Mat& buffer, size_t offset, int rows, int cols, int type, size_t stride)
{
    const cv::Mat bytes = buffer.colRange(int(offset), int(offset + stride * size_t(rows))).reshape(1, rows);
    return bytes.colRange(0, cols * CV_ELEM_SIZE(type)).reshape(CV_MAT_CN(type));
}

} // namespace

struct FFmpegReader::Decoder {
    AVCodecContext* context = nullptr;
    bool opened = false;
    bool draining = false;
    // Frames the decoder had ready when it refused a packet; handed out first.
    std::deque<AVFrame*> waiting;

    void dropWaiting()
    {
        for (AVFrame* frame : waiting)
            av_frame_free(&frame);
        waiting.clear();
    }
    ~Decoder()
    {
        dropWaiting();
        avcodec_free_context(&context);
    }
};

FFmpegReader::FFmpegReader()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        avformat_network_init();
        avdevice_register_all();
    });
}

FFmpegReader::FFmpegReader(const std::string& url) : FFmpegReader()
{
    open(url, 0, false, true, -1);
}

FFmpegReader::~FFmpegReader()
{
    closeInput();
    m_convertPool.clear();
    m_streams.clear();
}

// ---------------------------------------------------------------- opening

bool FFmpegReader::open(const std::string& url, int decodeMode, bool gpuFrames, bool dumpFormat,
                        int deviceNumber)
{
    // Per decode mode: the decoder kinds in the order they are tried, with the line
    // each attempt prints.
    struct Attempt {
        int kind;
        const char* label;
    };
    static const std::map<int, std::vector<Attempt>> kAttempts = {
        {0, {{kCpu, "open cpu elapse:"}}},
        {1, {{kIntelQsv, "open intel gpu elapse:"}, {kCpu, "+open cpu elapse:"}}},
        {2, {{kNvidiaCuvid, "open nvidia gpu elapse:"}, {kCpu, "+open cpu elapse:"}}},
        {3, {{kCpu, "open cpu elapse:"}}},
        {4,
         {{kNvidiaCuvid, "open nvidia gpu elapse:"},
          {kIntelQsv, "+open intel gpu elapse:"},
          {kCpu, "+open cpu elapse:"}}},
    };
    const auto attempts = kAttempts.find(decodeMode);
    if (attempts == kAttempts.end())
        return false;

    const auto start = std::chrono::steady_clock::now();
    m_sei.restart();
    bool ok = false;
    for (const Attempt& attempt : attempts->second) {
        ok = openWithMode(url, attempt.kind, gpuFrames, dumpFormat, deviceNumber);
        // Milliseconds since the first attempt, so the times add up over the fallbacks.
        std::printf("%s%lld\n", attempt.label, static_cast<long long>(elapsedMilliseconds(start)));
        if (ok)
            break;
    }
    std::fflush(stdout);
    return ok;
}

bool FFmpegReader::openWithMode(const std::string& url, int kind, bool gpuFrames, bool dumpFormat,
                                int deviceNumber)
{
    m_sei.resetLast();
    m_convertPoolNext = 0;
    if (m_formatContext || m_opened)
        closeInput();
    m_streams.clear();

    const int yuvOutput = state.yuvOutput;
    state = ReaderState();
    state.yuvOutput = yuvOutput;
    m_url = url;
    const std::string shownUrl = redactUrl(url);

    OpenOptions options;
    const AVInputFormat* inputFormat = nullptr;
    std::string openUrl = url;
    if (deviceNumber >= 0)
        state.deviceNumber = deviceNumber;

    // Live handling (camera SEI, waiting for an IDR, continuous numbering) belongs to
    // the input being opened, not to every input this reader has ever opened.
    m_live = startsWith(url, "video=") || startsWithNoCase(url, "rtsp://");
    if (startsWith(url, "video=")) {
        platform::CaptureInput capture;
        if (!platform::resolveCaptureUrl(url, deviceNumber, capture))
            return openFailed("Cannot open input file %s\n", shownUrl, AVERROR(ENODEV));
        inputFormat = av_find_input_format(capture.format.c_str());
        if (!inputFormat)
            return openFailed("Cannot open input file %s\n", shownUrl, AVERROR_DEMUXER_NOT_FOUND);
        openUrl = capture.url;
        options.set("probesize", "10M");
        for (const auto& [key, value] : capture.options)
            options.set(key.c_str(), value.c_str());
    } else if (startsWithNoCase(url, "rtsp://")) {
        options.set("rtsp_transport", "tcp");
    }

    switch (kind) {
    case kCpu:
        break;
    case kIntelQsv:
        options.set("hwaccel_device", "0");
        options.set("hwaccel", "qsv");
        options.set("c:v", "h264_qsv");
        break;
    case kNvidiaCuvid:
        options.set("hwaccel_device", "0");
        options.set("hwaccel", "cuvid");
        options.set("c:v", "h264_cuvid");
        break;
    default:
        std::printf("[ffmepg reader] wrong device mode \n");
        return false;
    }

    int result = AVERROR_UNKNOWN;
    try {
        result = avformat_open_input(&m_formatContext, openUrl.c_str(), inputFormat, &options.entries);
    } catch (...) {
        result = AVERROR_UNKNOWN;
    }
    if (result < 0)
        return openFailed("Cannot open input file %s\n", shownUrl, result);
    std::printf("Trying dmode=%d\n", kind);

    freeDecoders();
    m_decoders.assign(m_formatContext->nb_streams, nullptr);
    if (kind == kIntelQsv || kind == kNvidiaCuvid) {
        for (unsigned s = 0; s < m_formatContext->nb_streams; ++s) {
            const AVStream* stream = m_formatContext->streams[s];
            const AVCodecID id = stream->codecpar->codec_id;
            if (id != AV_CODEC_ID_H264 && id != AV_CODEC_ID_HEVC)
                continue;
            const bool h264 = id == AV_CODEC_ID_H264;
            const char* name = kind == kIntelQsv ? (h264 ? "h264_qsv" : "hevc_qsv")
                                                 : (h264 ? "h264_cuvid" : "hevc_cuvid");
            const AVCodec* codec = avcodec_find_decoder_by_name(name);
            std::printf("%s", h264 ? "[ffmepg reader] supported pixel format index: "
                                   : "supported pixel format index: ");
            if (codec && codec->pix_fmts) {
                for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
                    std::printf("%d ", int(*format));
            }
            std::printf("\n");

            auto decoder = std::make_unique<Decoder>();
            result = AVERROR_DECODER_NOT_FOUND;
            // The wrappers open without hardware and only fail on the first packet;
            // asking for the device first makes a machine without it fail here.
            AVBufferRef* device = nullptr;
            if (codec) {
                result = av_hwdevice_ctx_create(&device,
                                                kind == kIntelQsv ? AV_HWDEVICE_TYPE_QSV : AV_HWDEVICE_TYPE_CUDA,
                                                kind == kIntelQsv ? nullptr : "0", nullptr, 0);
            }
            if (device && (decoder->context = avcodec_alloc_context3(codec))) {
                decoder->context->hw_device_ctx = device;
                device = nullptr;
                result = avcodec_parameters_to_context(decoder->context, stream->codecpar);
                decoder->context->pkt_timebase = stream->time_base;
                if (kind == kNvidiaCuvid)
                    decoder->context->get_format = gpuFrames ? getFormatCuda : getFormatNv12;
                else
                    decoder->context->get_format = getFormatNv12;
                if (result >= 0)
                    result = avcodec_open2(decoder->context, codec, &options.entries);
            }
            av_buffer_unref(&device);
            if (result < 0) {
                av_log(nullptr, AV_LOG_ERROR, "Occurred error when avcodec_open2 with mode %d for %s\n", kind,
                       shownUrl.c_str());
                logError(result);
                return false;
            }
            decoder->opened = true;
            m_decoders[s] = decoder.release();
        }
    }

    result = avformat_find_stream_info(m_formatContext, nullptr);
    if (result < 0)
        return openFailed("Cannot find stream information for %s\n", shownUrl, result);
    if (m_formatContext->iformat && std::string(m_formatContext->iformat->name) == "avi")
        state.isAvi = true;

    m_opened = openDecoders();
    if (!m_opened)
        return false;
    state.endOfStream = false;
    state.canRead = true;

    if (dumpFormat) {
        std::printf("--------------------------------------------------\n");
        std::fflush(stdout);
        av_dump_format(m_formatContext, 0, shownUrl.c_str(), 0);
        std::printf("\n");
    }
    m_decodeMode = kind;
    m_gpuFrames = gpuFrames;
    return true;
}

bool FFmpegReader::openDecoders()
{
    if (!m_formatContext)
        return false;
    const unsigned count = m_formatContext->nb_streams;
    state.streamCount = int32_t(count);
    state.videoStreamCount = state.audioStreamCount = 0;
    state.videoStreamIndices.clear();
    state.audioStreamIndices.clear();
    state.firstVideoStream = state.firstAudioStream = -1;
    m_streams.clear();
    m_isHevc = false;
    m_decoders.resize(count, nullptr);
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        for (const pAVData& head : m_queues)
            AVData::releaseChain(head);
        m_queues.assign(count, nullptr);
        m_tails.assign(count, nullptr);
    }

    for (unsigned s = 0; s < count; ++s) {
        AVStream* stream = m_formatContext->streams[s];
        auto description = std::make_shared<InputStream>();
        description->streamIndex = int32_t(s);
        description->stream = stream;
        description->codecType = stream->codecpar->codec_type;
        description->codecId = stream->codecpar->codec_id;
        description->timeBase = stream->time_base;
        if (description->codecId == AV_CODEC_ID_HEVC)
            m_isHevc = true;

        // One decoder context per stream; streams without a decoder keep theirs
        // unopened so that their parameters can still be read from it.
        if (!m_decoders[s]) {
            auto decoder = std::make_unique<Decoder>();
            const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
            decoder->context = avcodec_alloc_context3(codec);
            if (decoder->context) {
                avcodec_parameters_to_context(decoder->context, stream->codecpar);
                decoder->context->pkt_timebase = stream->time_base;
            }
            const bool wantsDecoder = description->codecType == AVMEDIA_TYPE_VIDEO ||
                                      description->codecType == AVMEDIA_TYPE_AUDIO;
            if (wantsDecoder) {
                int result = AVERROR_DECODER_NOT_FOUND;
                if (codec && decoder->context) {
                    OpenOptions options;
                    options.set("threads", "auto");
                    result = avcodec_open2(decoder->context, codec, &options.entries);
                }
                if (result < 0) {
                    av_log(nullptr, AV_LOG_ERROR, "Failed to open decoder for stream #%u\n", s);
                    logError(result);
                    m_decoders[s] = decoder.release();
                    return false;
                }
                decoder->opened = true;
            }
            m_decoders[s] = decoder.release();
        }
        AVCodecContext* context = m_decoders[s]->context;
        description->codecContext = context;
        if (description->codecType == AVMEDIA_TYPE_VIDEO) {
            const AVRational rate = av_guess_frame_rate(m_formatContext, stream, nullptr);
            description->fps = rate.den ? float(double(rate.num) / rate.den) : 0.0f;
        } else if (description->codecType == AVMEDIA_TYPE_AUDIO && context) {
            description->sampleRate = float(context->sample_rate);
        }
        m_streams.push_back(description);

        if (description->codecType == AVMEDIA_TYPE_VIDEO) {
            state.videoStreamIndices.push_back(int32_t(s));
            if (state.firstVideoStream == -1) {
                state.firstVideoStream = int32_t(s);
                m_originSeconds = stream->start_time == AV_NOPTS_VALUE
                                      ? 0.0
                                      : double(stream->start_time) * av_q2d(stream->time_base);
            }
            ++state.videoStreamCount;
            // Buffers of another picture size are of no further use.
            if (context && !m_convertPool.empty() &&
                (context->width != m_convertWidth || context->height != m_convertHeight)) {
                m_convertPool.clear();
                m_convertPoolNext = 0;
            }
        } else if (description->codecType == AVMEDIA_TYPE_AUDIO) {
            // A data track (camera metadata, timecode) is not sound: it gets a queue but
            // is never taken as the audio stream.
            state.audioStreamIndices.push_back(int32_t(s));
            if (state.firstAudioStream == -1)
                state.firstAudioStream = int32_t(s);
            ++state.audioStreamCount;
        }
    }
    if (state.firstVideoStream == -1)
        m_originSeconds = 0.0;
    return true;
}

void FFmpegReader::freeDecoders()
{
    for (Decoder*& decoder : m_decoders) {
        delete decoder;
        decoder = nullptr;
    }
    m_decoders.clear();
}

void FFmpegReader::closeInput()
{
    m_opened = false;
    if (m_formatContext) {
        for (const pInputStream& stream : m_streams) {
            stream->codecContext = nullptr;
            stream->stream = nullptr;
        }
        freeDecoders();
        avformat_close_input(&m_formatContext);
        m_formatContext = nullptr;
    }
    std::lock_guard<std::mutex> lock(m_queueMutex);
    for (pAVData& head : m_queues) {
        AVData::releaseChain(head);
        head.reset();
    }
    for (pAVData& tail : m_tails)
        tail.reset();
}

bool FFmpegReader::validStream(int streamIndex) const
{
    return streamIndex >= 0 && streamIndex < int(m_streams.size()) && m_streams[streamIndex];
}

float FFmpegReader::fps() const
{
    return validStream(state.firstVideoStream) ? m_streams[state.firstVideoStream]->fps : 0.0f;
}

int64_t FFmpegReader::frameCount() const
{
    if (!validStream(state.firstVideoStream) || !m_streams[state.firstVideoStream]->stream)
        return 0;
    return m_streams[state.firstVideoStream]->stream->nb_frames;
}

int64_t FFmpegReader::durationMs() const
{
    if (!validStream(state.firstVideoStream) || !m_streams[state.firstVideoStream]->stream)
        return 0;
    const AVStream* stream = m_streams[state.firstVideoStream]->stream;
    if (stream->duration == AV_NOPTS_VALUE)
        return 0;
    return int64_t(double(stream->duration) * av_q2d(stream->time_base) * 1000.0);
}

void FFmpegReader::frameSize(int& width, int& height) const
{
    if (!validStream(state.firstVideoStream) || !m_streams[state.firstVideoStream]->codecContext)
        return;
    width = m_streams[state.firstVideoStream]->codecContext->width;
    height = m_streams[state.firstVideoStream]->codecContext->height;
}

pInputStream FFmpegReader::videoStream() const
{
    const int s = state.firstVideoStream;
    return s >= 0 && s < state.streamCount && s < int(m_streams.size()) ? m_streams[s] : nullptr;
}

pInputStream FFmpegReader::audioStream() const
{
    const int s = state.firstAudioStream;
    return s >= 0 && s < state.streamCount && s < int(m_streams.size()) ? m_streams[s] : nullptr;
}

// ---------------------------------------------------------------- queues

bool FFmpegReader::enqueue(int streamIndex, const pAVData& record)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (!record || streamIndex < 0 || streamIndex >= int(m_queues.size()))
        return false;
    // Appending at the remembered tail keeps queueing constant-time however long a
    // chain grows; a record that brings a chain of its own moves the tail to its end.
    pAVData& tail = m_tails[streamIndex];
    if (!m_queues[streamIndex])
        m_queues[streamIndex] = record;
    else
        tail->next = record;
    tail = record;
    while (tail->next)
        tail = tail->next;
    return true;
}

bool FFmpegReader::pushData(const pAVData& record)
{
    if (!record)
        return false;
    state.currentStream = record->streamIndex;
    return enqueue(record->streamIndex, record);
}

pAVData FFmpegReader::popData(int streamIndex)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (streamIndex < 0 || streamIndex >= int(m_queues.size()) || !m_queues[streamIndex])
        return nullptr;
    pAVData head = std::move(m_queues[streamIndex]);
    m_queues[streamIndex] = std::move(head->next);
    if (!m_queues[streamIndex])
        m_tails[streamIndex].reset();  // the tail must not keep a taken record alive
    head->next.reset();
    return head;
}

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
    return popData(state.currentStream);
}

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
    AVData::releaseChain(m_queues[streamIndex]);
    m_queues[streamIndex].reset();
    m_tails[streamIndex].reset();
}

// ---------------------------------------------------------------- reading and decoding

bool FFmpegReader::readPacket(pAVData& record)
{
    if (record)
        AVData::releaseChain(record);
    else
        record = AVData::create();
    if (!m_formatContext || !state.canRead)
        return false;

    int result = AVERROR_UNKNOWN;
    try {
        av_packet_unref(record->packet);
        result = av_read_frame(m_formatContext, record->packet);
    } catch (...) {
        std::printf("av_read_frame fail\n");
        result = AVERROR_UNKNOWN;
    }
    if (result < 0) {
        state.canRead = false;
        AVData::releaseChain(record);
        logError(result);
        return false;
    }
    fillStreamInfo(record, record->packet->stream_index);
    std::printf("[ffmpeg_reader] read packet %s: -- size:%d, pts: %lld, dts: %lld, timebase:(%d/%d). \n",
                record->mediaType == AVMEDIA_TYPE_VIDEO ? "video" : "audio", record->packet->size,
                static_cast<long long>(record->packet->pts), static_cast<long long>(record->packet->dts),
                record->timeBase.num, record->timeBase.den);
    return true;
}

void FFmpegReader::fillStreamInfo(const pAVData& record, int streamIndex) const
{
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
        if (!decoder.draining) {
            avcodec_send_packet(context, nullptr);
            decoder.draining = true;
        }
    } else {
        if (decoder.draining) {
            // A packet after a drain that was not run to its end: start afresh.
            decoder.dropWaiting();
            avcodec_flush_buffers(context);
            decoder.draining = false;
        }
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

    if (!decoder.waiting.empty()) {
        AVFrame* waiting = decoder.waiting.front();
        decoder.waiting.pop_front();
        av_frame_unref(record->frame);
        av_frame_move_ref(record->frame, waiting);
        av_frame_free(&waiting);
    } else {
        const int result = avcodec_receive_frame(context, record->frame);
        if (result == AVERROR(EAGAIN))
            return DecodeResult::kNoFrame;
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
    record->frame->pts = record->frame->best_effort_timestamp;
    record->gotFrame = 1;
    return DecodeResult::kFrame;
}

bool FFmpegReader::decode(const pAVData& record)
{
    return decodeOne(record) != DecodeResult::kFailed;
}

void FFmpegReader::parseCameraSei(uint8_t* data, int& size)
{
    m_sei.parse(data, size);
}

bool FFmpegReader::stampTime(const pAVData& record)
{
    if (!record)
        return false;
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
        int64_t frameIndex = std::llround(fps * record->seconds);
        if (m_live && m_lastFrameIndex != -1)
            frameIndex = frameIndex > m_lastFrameIndex + 2 ? frameIndex - 1 : m_lastFrameIndex + 1;
        record->frameIndex = frameIndex;
        m_lastFrameIndex = frameIndex;
    } else {
        record->frameIndex = 0;
    }

    if (state.seekTarget < 0.0)
        state.seekTarget = 0.0;
    const double target = state.seekTarget;
    if (target == 0.0)
        return false;
    if (record->mediaType == AVMEDIA_TYPE_VIDEO)
        return record->seconds < target;
    if (record->mediaType == AVMEDIA_TYPE_AUDIO)
        return record->seconds < target - 1.0;
    return false;
}

void FFmpegReader::dropBeforeTarget(const pAVData& record, bool reachTarget)
{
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
        if (result == DecodeResult::kNoFrame)
            return QueueResult::kNothing;
        if (convert && !convertFrame(record))
            return QueueResult::kFailed;
    }
    dropBeforeTarget(record, reachTarget);
    if (latestOnly)
        clearQueue(record->streamIndex);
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
        if (decodeAndQueue(drainRecord(streamIndex), true, convert, reachTarget, latestOnly) != QueueResult::kQueued)
            return false;
        if (state.targetReached)
            return true;
    }
}

bool FFmpegReader::endReading()
{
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
                if ((drainVideo || drainAudio) && drainIntoQueue(s, drainVideo, drainVideo))
                    return true;
            }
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
                    if ((reached = drainIntoQueue(s, true, true, s != state.firstVideoStream)))
                        break;
                }
            }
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
            if (result == QueueResult::kNothing || !state.targetReached)
                continue;
        } else if (record->mediaType == AVMEDIA_TYPE_AUDIO) {
            if (!withAudio)
                continue;
            if (decodeAndQueue(record, false, false, false) == QueueResult::kFailed)
                return endReading();
        }

        // Without decoding the packets themselves are what the caller asked for.
        pAVData taken = popData(state.firstVideoStream);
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
    mat = record->planes[0];
    return true;
}

bool FFmpegReader::readVideoImage(cv::Mat& mat)
{
    return readVideoMat(mat, true, false);
}

// ---------------------------------------------------------------- seeking

bool FFmpegReader::seek(double seconds)
{
    state.endOfStream = false;
    state.canRead = true;
    if (!m_formatContext)
        return false;
    // HEVC inputs are positioned one second earlier: their key frames are not
    // always found at the requested time.
    int64_t ts = int64_t((m_isHevc ? seconds - 1.0 : seconds) * 1000000.0);
    if (ts < 0)
        ts = 0;
    ts += int64_t(m_originSeconds * 1000000.0);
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
        std::printf("reopen %s\n", redactUrl(m_url).c_str());
        const auto start = std::chrono::steady_clock::now();
        m_sei.restart();
        const std::string url = m_url;
        ok = openWithMode(url, kCpu, false, true, -1);
        std::printf("open cpu elapse:%lld\n", static_cast<long long>(elapsedMilliseconds(start)));
    } else {
        for (int s = 0; s < int(m_streams.size()); ++s) {
            flushDecoder(s);
            clearQueue(s);
        }
    }
    state.targetReached = !accurate;
    state.canRead = true;
    if (ok && validStream(state.firstVideoStream) && m_streams[state.firstVideoStream]->fps > 0.0f) {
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
    return av_rescale_q(int64_t(seconds * 1000000.0), AVRational{1, 1000000}, m_streams[streamIndex]->timeBase);
}

// ---------------------------------------------------------------- conversion

cv::Mat FFmpegReader::takeBuffer(size_t bytes)
{
    // A buffer is free again once nothing but the pool refers to it.
    const size_t count = m_convertPool.size();
    for (size_t k = 0; k < count; ++k) {
        const size_t index = (m_convertPoolNext + k) % count;
        cv::Mat& buffer = m_convertPool[index];
        if (buffer.u && CV_XADD(&buffer.u->refcount, 0) == 1) {
            if (buffer.total() != bytes)
                buffer.create(1, int(bytes), CV_8UC1);
            m_convertPoolNext = index + 1;
            return buffer;
        }
    }
    if (count < kConvertPoolLimit) {
        m_convertPool.emplace_back(1, int(bytes), CV_8UC1);
        m_convertPoolNext = 0;
        return m_convertPool.back();
    }
    return cv::Mat(1, int(bytes), CV_8UC1);
}

std::array<cv::Mat, 4> FFmpegReader::takePlanes(AVPixelFormat format, int width, int height)
{
    std::array<cv::Mat, 4> planes;
    if (format == AV_PIX_FMT_BGR24) {
        const size_t stride = alignedStride(3 * width);
        planes[0] = planeView(takeBuffer(stride * size_t(height)), 0, height, width, CV_8UC3, stride);
        return planes;
    }
    const bool nv12 = format == AV_PIX_FMT_NV12;
    // Chroma of an odd size covers the last column and row too.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const size_t lumaStride = alignedStride(width);
    const size_t chromaStride = alignedStride(nv12 ? 2 * chromaWidth : chromaWidth);
    const size_t lumaBytes = lumaStride * size_t(height);
    const size_t chromaBytes = chromaStride * size_t(chromaHeight);
    const cv::Mat buffer = takeBuffer(lumaBytes + chromaBytes * (nv12 ? 1 : 2));
    planes[0] = planeView(buffer, 0, height, width, CV_8UC1, lumaStride);
    if (nv12) {
        planes[1] = planeView(buffer, lumaBytes, chromaHeight, chromaWidth, CV_8UC2, chromaStride);
    } else {
        planes[1] = planeView(buffer, lumaBytes, chromaHeight, chromaWidth, CV_8UC1, chromaStride);
        planes[2] = planeView(buffer, lumaBytes + chromaBytes, chromaHeight, chromaWidth, CV_8UC1, chromaStride);
    }
    return planes;
}

bool FFmpegReader::convertFrame(const pAVData& record)
{
    if (!record || !record->gotFrame || !record->frame || record->mediaType != AVMEDIA_TYPE_VIDEO)
        return false;
    const AVFrame* f = record->frame;
    const int width = f->width;
    const int height = f->height;
    if (width <= 0 || height <= 0)
        return false;
    m_convertWidth = width;
    m_convertHeight = height;
    const bool yuv = state.yuvOutput == 1;
    const AVPixelFormat format = AVPixelFormat(f->format);
    const auto setPicture = [&](const std::array<cv::Mat, 4>& planes, AVPixelFormat pixelFormat) {
        record->planes = planes;
        record->pixelFormat = pixelFormat;
        record->width = width;
        record->height = height;
        return true;
    };

    if (yuv && format == AV_PIX_FMT_CUDA)
        return setPicture({}, AV_PIX_FMT_CUDA);  // the picture stays in GPU memory, in `frame`

    const bool copyAsIs = yuv ? format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P ||
                                    format == AV_PIX_FMT_NV12
                              : format == AV_PIX_FMT_BGR24;
    if (copyAsIs) {
        const std::array<cv::Mat, 4> planes = takePlanes(format, width, height);
        for (size_t p = 0; p < planes.size() && !planes[p].empty(); ++p) {
            const cv::Mat& plane = planes[p];
            cv::Mat(plane.size(), plane.type(), f->data[p], size_t(f->linesize[p])).copyTo(plane);
        }
        return setPicture(planes, format);
    }

    // Everything else goes through the scaler, at the frame's own size and format.
    if (!validStream(record->streamIndex))
        return false;
    InputStream& stream = *m_streams[record->streamIndex];
    const AVPixelFormat target = yuv ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR24;
    // Bicubic, as ffmpeg converts: the fast bilinear path alters luma by several
    // levels even when nothing is scaled.
    stream.swsContext = sws_getCachedContext(stream.swsContext, width, height, format, width, height, target,
                                             SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!stream.swsContext) {
        logError(AVERROR(EINVAL));
        return false;
    }
    const std::array<cv::Mat, 4> planes = takePlanes(target, width, height);
    uint8_t* destination[4] = {nullptr, nullptr, nullptr, nullptr};
    int destinationStride[4] = {0, 0, 0, 0};
    for (size_t p = 0; p < planes.size() && !planes[p].empty(); ++p) {
        destination[p] = planes[p].data;
        destinationStride[p] = int(planes[p].step[0]);
    }
    const int result = sws_scale(stream.swsContext, f->data, f->linesize, 0, height, destination, destinationStride);
    if (result < 0) {
        logError(result);
        return false;
    }
    return setPicture(planes, target);
}

} // namespace tarsin::ffmpeg
