// The reader object, opening an input with its decoder fallbacks, the per-stream
// descriptions and the accessors.

#include "media/FFmpegReader.h"
#include "base/PerFrameLog.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>

#include "media/FFmpegReaderInternal.h"
#include "media/SteadyClock.h"
#include "media/redactUrl.h"
#include "platform/CaptureInput.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/hwcontext.h>
}

namespace tarsin::ffmpeg {
namespace {

// An open attempt that failed: `message` (a format whose one %s takes the URL) and
// FFmpeg's error text to FFmpeg's log. Returns false, for the attempt to return.
bool openFailed(const char* message, const std::string& shownUrl, int error)
{
    // `message` is used as the format, with the redacted URL as its one argument.
    av_log(nullptr, AV_LOG_ERROR, message, shownUrl.c_str());
    logError(error);
    return false;
}

// The option dictionary of one open attempt, freed with it.
struct OpenOptions {
    AVDictionary* entries = nullptr;
    OpenOptions() = default;
    // Copies are deleted so that the dictionary is freed only once.
    OpenOptions(const OpenOptions&) = delete;
    OpenOptions& operator=(const OpenOptions&) = delete;
    ~OpenOptions() { av_dict_free(&entries); }
    // Flags 0 make a later value for the same key replace the earlier one.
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

// Ignores the formats FFmpeg offers and always asks for CUDA frames.
AVPixelFormat getFormatCuda(AVCodecContext*, const AVPixelFormat*)
{
    return AV_PIX_FMT_CUDA;
}

AVPixelFormat getFormatNv12(AVCodecContext*, const AVPixelFormat*)
{
    return AV_PIX_FMT_NV12;
}

}  // namespace

FFmpegReader::FFmpegReader()
{
    static std::once_flag registered;
    // Network and device registration are global to FFmpeg, so call_once runs them once per
    // process, even when readers are made on several threads at once.
    std::call_once(registered, [] {
        avformat_network_init();
        avdevice_register_all();
    });
}

FFmpegReader::FFmpegReader(const std::string& url) : FFmpegReader()
{
    // Decode mode 0 (CPU only), no GPU frames, the format dumped, and device number -1, which
    // keeps the state's default device.
    open(url, 0, false, true, -1);
}

FFmpegReader::~FFmpegReader()
{
    // The input is closed before the stream list is cleared, because closing clears the stream and
    // context pointers held in those descriptions.
    closeInput();
    m_convertPool.clear();
    m_streams.clear();
}

// ---------------------------------------------------------------- opening

bool FFmpegReader::open(const std::string& url, int decodeMode, bool gpuFrames, bool dumpFormat, int deviceNumber)
{
    // Per decode mode: the decoder kinds in the order they are tried, with the line
    // each attempt prints.
    struct Attempt {
        int kind;
        const char* label;
    };
    // Modes 0 and 3 both try the CPU alone; any other mode returns false before anything is
    // changed.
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
    // The SEI count restarts once per call, while each attempt only forgets the last counter and
    // timestamp.
    m_sei.restart();
    bool ok = false;
    for (const Attempt& attempt : attempts->second) {
        // Each attempt starts from scratch: openWithMode closes whatever the previous attempt left
        // open.
        ok = openWithMode(url, attempt.kind, gpuFrames, dumpFormat, deviceNumber);
        // Milliseconds since the first attempt, so the times add up over the fallbacks.
        LOG(INFO) << tarsin::formatLogLine("%s%lld\n", attempt.label,
                                           static_cast<long long>(elapsedMilliseconds(start)));
        // The first attempt that works ends the search; when all fail, the last one's false is
        // returned.
        if (ok)
            break;
    }
    std::fflush(stdout);
    return ok;
}

bool FFmpegReader::openWithMode(const std::string& url, int kind, bool gpuFrames, bool dumpFormat, int deviceNumber)
{
    m_sei.resetLast();
    m_convertPoolNext = 0;
    if (m_formatContext || m_opened)
        closeInput();
    m_streams.clear();

    // Only yuvOutput survives the reset; every other state field goes back to its default.
    const int yuvOutput = state.yuvOutput;
    state = ReaderState();
    state.yuvOutput = yuvOutput;
    m_url = url;
    const std::string shownUrl = redactUrl(url);

    OpenOptions options;
    const AVInputFormat* inputFormat = nullptr;
    std::string openUrl = url;
    // A negative device number leaves the default just restored above.
    if (deviceNumber >= 0)
        state.deviceNumber = deviceNumber;

    // Live handling (camera SEI, waiting for an IDR, continuous numbering) belongs to
    // the input being opened, not to every input this reader has ever opened.
    m_live = startsWith(url, "video=") || startsWithNoCase(url, "rtsp://");
    // The platform turns a capture name into a demuxer name, a URL and options; probesize is set
    // first, so a capture option with the same key replaces it.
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
        // RTSP is read over TCP.
        options.set("rtsp_transport", "tcp");
    }

    // The hardware keys go into the same dictionary that is later given to avcodec_open2 for the
    // hardware decoders.
    switch (kind) {
    case kCpu: break;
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
    // An unknown kind fails before any context is allocated.
    default: LOG(WARNING) << tarsin::formatLogLine("[ffmepg reader] wrong device mode \n"); return false;
    }

    int result = AVERROR_UNKNOWN;
    // The context is allocated first so that the interrupt callback is in place during the open;
    // avformat_open_input frees it and sets it to null when it fails.
    m_formatContext = avformat_alloc_context();
    if (!m_formatContext)
        return openFailed("Cannot open input file %s\n", shownUrl, AVERROR(ENOMEM));
    // Blocking I/O on this input aborts once interruptCallback reports the reader interrupted.
    m_formatContext->interrupt_callback = AVIOInterruptCB{&FFmpegReader::interruptCallback, this};
    try {
        // avformat_open_input takes the options it recognises out of the dictionary and leaves the
        // rest there.
        result = avformat_open_input(&m_formatContext, openUrl.c_str(), inputFormat, &options.entries);
    } catch (...) {
        result = AVERROR_UNKNOWN;
    }
    if (result < 0)
        return openFailed("Cannot open input file %s\n", shownUrl, result);
    VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("Trying dmode=%d\n", kind);

    freeDecoders();
    // One slot per stream; streams left null here get their decoder in openDecoders.
    m_decoders.assign(m_formatContext->nb_streams, nullptr);
    if (kind == kIntelQsv || kind == kNvidiaCuvid) {
        // Only H.264 and HEVC streams get a hardware decoder; every other stream is decoded on the
        // CPU.
        for (unsigned s = 0; s < m_formatContext->nb_streams; ++s) {
            const AVStream* stream = m_formatContext->streams[s];
            const AVCodecID id = stream->codecpar->codec_id;
            if (id != AV_CODEC_ID_H264 && id != AV_CODEC_ID_HEVC)
                continue;
            const bool h264 = id == AV_CODEC_ID_H264;
            const char* name =
                kind == kIntelQsv ? (h264 ? "h264_qsv" : "hevc_qsv") : (h264 ? "h264_cuvid" : "hevc_cuvid");
            const AVCodec* codec = avcodec_find_decoder_by_name(name);
            std::string formats =
                h264 ? "[ffmepg reader] supported pixel format index: " : "supported pixel format index: ";
            // FFmpeg ends the pix_fmts list with AV_PIX_FMT_NONE.
            if (codec && codec->pix_fmts) {
                for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
                    formats += std::to_string(int(*format)) + " ";
            }
            LOG(INFO) << formats;

            auto decoder = std::make_unique<Decoder>();
            // Stays as the result when no decoder by that name exists.
            result = AVERROR_DECODER_NOT_FOUND;
            // The wrappers open without hardware and only fail on the first packet;
            // asking for the device first makes a machine without it fail here.
            AVBufferRef* device = nullptr;
            if (codec) {
                result =
                    av_hwdevice_ctx_create(&device, kind == kIntelQsv ? AV_HWDEVICE_TYPE_QSV : AV_HWDEVICE_TYPE_CUDA,
                                           kind == kIntelQsv ? nullptr : "0", nullptr, 0);
            }
            // The context takes over the device reference, and the local pointer is cleared, so
            // the unref below frees the device only when no context took it.
            if (device && (decoder->context = avcodec_alloc_context3(codec))) {
                decoder->context->hw_device_ctx = device;
                device = nullptr;
                result = avcodec_parameters_to_context(decoder->context, stream->codecpar);
                decoder->context->pkt_timebase = stream->time_base;
                // CUDA frames stay in GPU memory only when gpuFrames is set; otherwise, and always
                // for QSV, frames come out as NV12.
                if (kind == kNvidiaCuvid)
                    decoder->context->get_format = gpuFrames ? getFormatCuda : getFormatNv12;
                else
                    decoder->context->get_format = getFormatNv12;
                if (result >= 0)
                    result = avcodec_open2(decoder->context, codec, &options.entries);
            }
            av_buffer_unref(&device);
            // One hardware stream that fails ends the whole attempt, so open goes on to its next
            // fallback, e.g. from CUDA to CPU in mode 2.
            if (result < 0) {
                av_log(nullptr, AV_LOG_ERROR, "Occurred error when avcodec_open2 with mode %d for %s\n", kind,
                       shownUrl.c_str());
                logError(result);
                return false;
            }
            decoder->opened = true;
            // m_decoders owns the decoder from here; freeDecoders deletes it.
            m_decoders[s] = decoder.release();
        }
    }

    // Run after the hardware decoders are made, so the probe does not change which decoder each
    // stream uses.
    result = avformat_find_stream_info(m_formatContext, nullptr);
    if (result < 0)
        return openFailed("Cannot find stream information for %s\n", shownUrl, result);
    if (m_formatContext->iformat && std::string(m_formatContext->iformat->name) == "avi")
        state.isAvi = true;

    // openDecoders adds CPU decoders for the remaining slots and builds the stream descriptions
    // and state indices.
    m_opened = openDecoders();
    if (!m_opened)
        return false;
    state.endOfStream = false;
    state.canRead = true;

    if (dumpFormat) {
        LOG(INFO) << "--------------------------------------------------";
        av_dump_format(m_formatContext, 0, shownUrl.c_str(), 0);
    }
    // Recorded only on success, so a failed attempt leaves the previous values.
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
    // resize keeps the hardware decoders that openWithMode already placed.
    m_decoders.resize(count, nullptr);
    {
        // The queue lock is held while old packet chains are released and one empty queue and tail
        // are set up per stream.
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
        // Set when any stream is HEVC, not only the first video stream.
        if (description->codecId == AV_CODEC_ID_HEVC)
            m_isHevc = true;

        // One decoder context per stream; streams without a decoder keep theirs
        // unopened so that their parameters can still be read from it.
        if (!m_decoders[s]) {
            auto decoder = std::make_unique<Decoder>();
            const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
            // A null codec still gives a generic context, so parameters of a stream without a
            // decoder stay readable.
            decoder->context = avcodec_alloc_context3(codec);
            if (decoder->context) {
                avcodec_parameters_to_context(decoder->context, stream->codecpar);
                decoder->context->pkt_timebase = stream->time_base;
            }
            // Only video and audio must open; data or subtitle streams keep an unopened context.
            const bool wantsDecoder =
                description->codecType == AVMEDIA_TYPE_VIDEO || description->codecType == AVMEDIA_TYPE_AUDIO;
            if (wantsDecoder) {
                int result = AVERROR_DECODER_NOT_FOUND;
                if (codec && decoder->context) {
                    OpenOptions options;
                    // Zero or a negative thread count lets FFmpeg choose ("auto").
                    options.set("threads", m_decoderThreads > 0 ? std::to_string(m_decoderThreads).c_str() : "auto");
                    result = avcodec_open2(decoder->context, codec, &options.entries);
                }
                if (result < 0) {
                    av_log(nullptr, AV_LOG_ERROR, "Failed to open decoder for stream #%u\n", s);
                    logError(result);
                    // The failed decoder is still stored so that freeDecoders deletes it, and open
                    // then fails.
                    m_decoders[s] = decoder.release();
                    return false;
                }
                decoder->opened = true;
            }
            m_decoders[s] = decoder.release();
        }
        // May be null when allocation failed above; the code below checks for that before using
        // it.
        AVCodecContext* context = m_decoders[s]->context;
        description->codecContext = context;
        if (description->codecType == AVMEDIA_TYPE_VIDEO) {
            const AVRational rate = av_guess_frame_rate(m_formatContext, stream, nullptr);
            // Frames per second from FFmpeg's guess, e.g. 30000/1001 gives about 29.97; 0 when the
            // denominator is 0.
            description->fps = rate.den ? float(double(rate.num) / rate.den) : 0.0f;
        } else if (description->codecType == AVMEDIA_TYPE_AUDIO && context) {
            description->sampleRate = float(context->sample_rate);
        }
        m_streams.push_back(description);

        if (description->codecType == AVMEDIA_TYPE_VIDEO) {
            state.videoStreamIndices.push_back(int32_t(s));
            if (state.firstVideoStream == -1) {
                state.firstVideoStream = int32_t(s);
                // Start time in seconds of the first video stream, 0 when unknown, e.g. 9000 in a
                // 1/90000 time base gives 0.1.
                m_originSeconds =
                    stream->start_time == AV_NOPTS_VALUE ? 0.0 : double(stream->start_time) * av_q2d(stream->time_base);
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
            // Only the first audio stream becomes the audio stream that audioStream returns.
            if (state.firstAudioStream == -1)
                state.firstAudioStream = int32_t(s);
            ++state.audioStreamCount;
        }
    }
    if (state.firstVideoStream == -1)
        m_originSeconds = 0.0;
    return true;
}

int FFmpegReader::interruptCallback(void* reader)
{
    // Nonzero tells FFmpeg to abort the blocking call it is in.
    return static_cast<FFmpegReader*>(reader)->m_interrupted.load() ? 1 : 0;
}

void FFmpegReader::freeDecoders()
{
    // Deletes each decoder and nulls its slot, then empties the list.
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
        // Descriptions are shared and may outlive the input, so their pointers into it are cleared
        // before it is freed.
        for (const pInputStream& stream : m_streams) {
            stream->codecContext = nullptr;
            stream->stream = nullptr;
        }
        freeDecoders();
        avformat_close_input(&m_formatContext);
        m_formatContext = nullptr;
    }
    // Queues are emptied under the lock even when no input is open.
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
    // Index in range and the slot not null.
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
    // The container's frame count; FFmpeg gives 0 when it is unknown.
    return m_streams[state.firstVideoStream]->stream->nb_frames;
}

int64_t FFmpegReader::durationMs() const
{
    if (!validStream(state.firstVideoStream) || !m_streams[state.firstVideoStream]->stream)
        return 0;
    const AVStream* stream = m_streams[state.firstVideoStream]->stream;
    if (stream->duration == AV_NOPTS_VALUE)
        return 0;
    // Milliseconds, truncated, e.g. 900900 in a 1/30000 time base gives 30.03 s, which is 30030.
    return int64_t(double(stream->duration) * av_q2d(stream->time_base) * 1000.0);
}

void FFmpegReader::frameSize(int& width, int& height) const
{
    // width and height are left unchanged when there is no video stream or context.
    if (!validStream(state.firstVideoStream) || !m_streams[state.firstVideoStream]->codecContext)
        return;
    width = m_streams[state.firstVideoStream]->codecContext->width;
    height = m_streams[state.firstVideoStream]->codecContext->height;
}

pInputStream FFmpegReader::videoStream() const
{
    const int s = state.firstVideoStream;
    // Also bounded by state.streamCount, so an index beyond the streams counted by the last open
    // gives null.
    return s >= 0 && s < state.streamCount && s < int(m_streams.size()) ? m_streams[s] : nullptr;
}

pInputStream FFmpegReader::audioStream() const
{
    const int s = state.firstAudioStream;
    return s >= 0 && s < state.streamCount && s < int(m_streams.size()) ? m_streams[s] : nullptr;
}

}  // namespace tarsin::ffmpeg
