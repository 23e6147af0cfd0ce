#include "media/FFmpegWriter.h"

#include <cctype>
#include <mutex>
#include <set>
#include <system_error>

#include <pthread.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "media/FFmpegWriterInternal.h"
#include "media/redactUrl.h"
#include "platform/TcpStall.h"

namespace tarsin::ffmpeg {

namespace {

void initialiseFFmpegOnce()
{
    // Muxers and codecs register themselves since FFmpeg 4; only the network
    // layer needs an explicit start, once per process.
    static std::once_flag once;
    std::call_once(once, [] { avformat_network_init(); });
}

bool isX264OrX265(const std::string& name)
{
    return name == "libx264" || name == "libx265";
}

// x265 knows only its own profile names (main, main10, mainstillpicture/msp,
// main444-8, ...). The record's default "high" is an H.264 profile: handing it
// to libx265 makes the encoder refuse to open, so an H.265 export with default
// settings would always fail. x265 then derives the profile from the picture.
bool x265KnowsProfile(const std::string& profile)
{
    return profile.rfind("main", 0) == 0 || profile == "msp";
}

// The server port of a stream URL: its own, else the scheme's default.
int streamPort(const std::string& url)
{
    char scheme[16] = {};
    char host[256] = {};
    int port = -1;
    av_url_split(scheme, sizeof(scheme), nullptr, 0, host, sizeof(host), &port, nullptr, 0, url.c_str());
    if (port > 0)
        return port;
    const std::string name = scheme;
    if (name == "rtmps" || name == "rtmpts")
        return 443;
    if (name == "rtmpt" || name == "rtmpte")
        return 80;
    return 1935;
}

// The names between the '/' of a path, empty ones included.
std::vector<std::string> namesOf(const std::string& path)
{
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
        names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    names.push_back(path.substr(start));
    return names;
}

// A file name without its extension ("a.tar" of "a.tar.mp4"); a name that
// only starts with a dot is its own stem.
std::string stemOf(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// "rec (3)" as "rec": a recording whose name is taken takes the first free
// of "rec (1)", "rec (2)", ...
std::string withoutTakenNumber(const std::string& stem)
{
    const size_t open = stem.rfind(" (");
    if (open == std::string::npos || stem.size() < open + 4 || stem.back() != ')')
        return stem;
    for (size_t i = open + 2; i + 1 < stem.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(stem[i])))
            return stem;
    return stem.substr(0, open);
}

// The folders and file names of `path` that `secret` made, as "***". A
// recording named by the key field is written under its cleaned path
// ("sub/../k.mp4" as "k.mp4"), and as "k (1).mp4" when "k.mp4" is taken, so
// the key's text need not stand in it as typed: a name counts as the key's
// when, without its extension and a taken-name number, it is one of the key's
// names, with or without their extensions.
std::string hideNamesOf(const std::string& secret, const std::string& path)
{
    std::set<std::string> keyNames;
    for (const std::string& name : namesOf(secret))
        if (!name.empty() && name != "." && name != "..")
            keyNames.insert({name, stemOf(name)});
    const std::vector<std::string> names = namesOf(path);
    std::string shown;
    for (size_t i = 0; i < names.size(); ++i) {
        const bool fromKey = keyNames.count(names[i]) > 0 || keyNames.count(withoutTakenNumber(stemOf(names[i]))) > 0;
        shown += (i > 0 ? "/" : "") + (fromKey ? std::string("***") : names[i]);
    }
    return shown;
}

}  // namespace

const char* mediaKind(int mediaType)
{
    return mediaType == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
}

const EncoderParams& FFmpegWriter::defaultParams()
{
    static const EncoderParams params;
    return params;
}

std::string FFmpegWriter::urlForLog(const std::string& url, const std::string& secret)
{
    std::string text = url;
    if (!secret.empty())
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    text = redactUrl(text);
    const size_t scheme = text.find("://");
    if (scheme == std::string::npos)
        return secret.empty() ? text : hideNamesOf(secret, text);
    const size_t pathStart = text.find_first_of("/?#", scheme + 3);
    if (pathStart == std::string::npos)
        return text;
    // An RTMP URL is rtmp://host/application/stream-key: the key is a secret
    // that grants publishing, so only the application name is kept. A lone
    // name is the key (FFmpeg publishes rtmp://host/key under an empty
    // application).
    std::string result = text.substr(0, pathStart);
    const size_t query = text.find_first_of("?#", pathStart);
    const std::string path = text.substr(pathStart, query - pathStart);
    const size_t secondSlash = path.find('/', 1);
    if (secondSlash != std::string::npos)
        result += path.substr(0, secondSlash + 1) + (secondSlash + 1 < path.size() ? "***" : "");
    else if (path.size() > 1)
        result += "/***";
    else
        result += path;
    if (query != std::string::npos)
        result += "?***";
    return result;
}

bool FFmpegWriter::isStreamUrl(const std::string& url)
{
    const size_t end = url.find("://");
    if (end == std::string::npos)
        return false;
    std::string scheme = url.substr(0, end);
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* name : {"rtmp", "rtmps", "rtmpt", "rtmpe", "rtmpte", "rtmpts"})
        if (scheme == name)
            return true;
    return false;
}

FFmpegWriter::FFmpegWriter()
{
    initialiseFFmpegOnce();
}

FFmpegWriter::FFmpegWriter(const std::string& url, const std::string& formatName) : FFmpegWriter()
{
    open(url, formatName);
}

FFmpegWriter::~FFmpegWriter()
{
    close();
}

pOutputStream FFmpegWriter::addVideoStream()
{
    auto stream = std::make_shared<OutputStream>();
    stream->mediaType = AVMEDIA_TYPE_VIDEO;
    m_streams.push_back(stream);
    return stream;
}

pOutputStream FFmpegWriter::addAudioStream()
{
    auto stream = std::make_shared<OutputStream>();
    stream->mediaType = AVMEDIA_TYPE_AUDIO;
    m_streams.push_back(stream);
    return stream;
}

bool FFmpegWriter::validPosition(int position) const
{
    return position >= 0 && position < static_cast<int>(m_streams.size());
}

void FFmpegWriter::videoSize(int32_t& width, int32_t& height) const
{
    if (!validPosition(m_firstVideoIndex))
        return;
    const AVCodecContext* encoder = m_streams[m_firstVideoIndex]->encoder;
    if (!encoder)
        return;
    width = encoder->width;
    height = encoder->height;
}

EncodingStatistics FFmpegWriter::statistics() const
{
    std::lock_guard<std::mutex> lock(m_statsMutex);
    return EncodingStatistics{m_droppedFps, m_bitrateKbps, m_measuredFps};
}

size_t FFmpegWriter::queuedPackets() const
{
    return m_packetQueue.size();
}

bool FFmpegWriter::hasVideoEncoder(const std::string& name)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    return codec && codec->type == AVMEDIA_TYPE_VIDEO;
}

bool FFmpegWriter::isPictureSizeEncodable(int width, int height)
{
    return av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) == 0;
}

bool FFmpegWriter::open(const std::string& url, const std::string& formatName)
{
    if (m_formatContext || m_opened)
        close();

    m_isStream = isStreamUrl(url);
    m_url = url;
    if (m_isStream) {
        // FFmpeg finds its protocols by their lower-case names only.
        for (size_t i = 0; i < m_url.find("://"); ++i)
            m_url[i] = char(std::tolower(static_cast<unsigned char>(m_url[i])));
    }

    // The export names every video file "mp4"; a ProRes export is a .mov file
    // because FFmpeg's MP4 muxer refuses ProRes, so the file's own extension wins.
    std::string format = formatName;
    const std::string movExtension = ".mov";
    if (format == "mp4" && url.size() > movExtension.size() &&
        url.compare(url.size() - movExtension.size(), movExtension.size(), movExtension) == 0)
        format = "mov";

    AVFormatContext* context = nullptr;
    if (!format.empty())
        avformat_alloc_output_context2(&context, nullptr, format.c_str(), url.c_str());
    if (!context)
        avformat_alloc_output_context2(&context, nullptr, nullptr, url.c_str());
    if (!context)
        avformat_alloc_output_context2(&context, nullptr, "mp4", url.c_str());
    if (!context) {
        av_log(nullptr, AV_LOG_ERROR, "Could not create output context\n");
        return false;
    }
    m_formatContext = context;
    m_formatContext->interrupt_callback = AVIOInterruptCB{&FFmpegWriter::interruptNetwork, this};
    m_statsFirstFrameIndex = -1;
    m_failed = false;
    m_droppingVideo = false;
    m_networkDeadline = 0;
    m_callDeadline = 0;
    m_networkCutOff = false;

    if (m_isStream) {
        m_packetQueue.clear();
        m_packetQueue.reopen();
        m_running = true;
        try {
            m_senderThread = std::thread([this] { runSender(); });
        } catch (...) {
            m_running = false;
            throw;
        }
    }
    return true;
}

int FFmpegWriter::writeHeader(bool dumpFormat)
{
    if (!m_formatContext) {
        av_log(nullptr, AV_LOG_ERROR, "Could not create output context\n");
        return -2;
    }
    if (!openStreams())
        return -1;

    const std::string logUrl = urlForLog(m_url, m_logSecret);
    if (dumpFormat)
        av_dump_format(m_formatContext, 0, logUrl.c_str(), 1);

    // The RTMP handshake and the publish request run inside avio_open2; the
    // FLV header follows them into the same connection.
    if (m_isStream)
        m_callDeadline = steadyMilliseconds() + kConnectTimeout.count();
    struct DeadlineEnd {
        std::atomic<int64_t>& deadline;
        ~DeadlineEnd() { deadline = 0; }
    } deadlineEnd{m_callDeadline};

    int result = 0;
    if (!(m_formatContext->oformat->flags & AVFMT_NOFILE) && !m_formatContext->pb) {
        const std::set<unsigned long> socketsBefore = m_isStream ? platform::openSockets() : std::set<unsigned long>();
        result = avio_open2(&m_formatContext->pb, m_url.c_str(), AVIO_FLAG_WRITE, &m_formatContext->interrupt_callback,
                            nullptr);
        if (result < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Could not open output file '%s'", logUrl.c_str());
            av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
            return -2;
        }
        // A server that stops reading takes the stream's bytes into its
        // socket's buffers for a while, and into ours for longer: at a low
        // rate a blocked write would come only minutes later. The kernel
        // sees the peer's window stay closed, and ends the connection after
        // the stall limit.
        if (m_isStream && m_writeStallLimit.count() > 0)
            platform::limitStalls(socketsBefore, streamPort(m_url), m_writeStallLimit);
    }

    result = avformat_write_header(m_formatContext, nullptr);
    if (result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Error writing header\n");
        av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
        return -3;
    }

    for (const auto& stream : m_streams) {
        if (stream->stream)
            stream->timeBase = stream->stream->time_base;
    }
    m_opened = true;
    return 0;
}

bool FFmpegWriter::openStreams()
{
    for (const auto& stream : m_streams) {
        if (!openStream(stream))
            return false;
        if (stream->mediaType == AVMEDIA_TYPE_VIDEO) {
            if (m_firstVideoIndex == -1)
                m_firstVideoIndex = stream->streamIndex;
            m_videoStreamIndices.push_back(stream->streamIndex);
            ++m_videoStreamCount;
        } else if (stream->mediaType == AVMEDIA_TYPE_AUDIO) {
            if (m_firstAudioIndex == -1)
                m_firstAudioIndex = stream->streamIndex;
            m_audioStreamIndices.push_back(stream->streamIndex);
            ++m_audioStreamCount;
        }
        ++m_streamCount;
    }
    return true;
}

bool FFmpegWriter::openStream(const pOutputStream& streamPointer)
{
    OutputStream& stream = *streamPointer;
    if (stream.stream)
        return true;

    AVStream* muxerStream = avformat_new_stream(m_formatContext, nullptr);
    if (!muxerStream) {
        av_log(nullptr, AV_LOG_ERROR, "Failed allocating video stream\n");
        return false;
    }
    stream.stream = muxerStream;
    stream.streamIndex = static_cast<int32_t>(m_formatContext->nb_streams) - 1;
    avcodec_free_context(&stream.encoder);

    const EncoderParams& defaults = defaultParams();
    std::string name;
    if (stream.mediaType == AVMEDIA_TYPE_VIDEO)
        name = stream.params.videoCodec.empty() ? defaults.videoCodec : stream.params.videoCodec;
    else if (stream.mediaType == AVMEDIA_TYPE_AUDIO)
        name = stream.params.audioCodec.empty() ? defaults.audioCodec : stream.params.audioCodec;
    if (name.empty())
        return false;

    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec) {
        av_log(nullptr, AV_LOG_FATAL, "Encoder not found for %s\n", name.c_str());
        return false;
    }
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    if (!encoder) {
        av_log(nullptr, AV_LOG_FATAL, "Could not alloc an encoding context\n");
        return false;
    }
    encoder->codec_id = codec->id;
    stream.encoder = encoder;
    stream.codec = codec;
    stream.codecId = codec->id;

    if (stream.mediaType == AVMEDIA_TYPE_VIDEO)
        configureVideoEncoder(stream);
    else
        configureAudioEncoder(stream);

    if (m_formatContext->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "threads", m_encoderThreads > 0 ? std::to_string(m_encoderThreads).c_str() : "auto", 0);
    if (stream.mediaType == AVMEDIA_TYPE_VIDEO && (m_hwMode == 1 || m_hwMode == 2)) {
        if (m_hwMode == 1)
            av_dict_set(&options, "look_ahead", "0", 0);
        else
            av_dict_set(&options, "hwaccel_device", "0", 0);
        encoder->pix_fmt = AV_PIX_FMT_NV12;
    }
    int result = avcodec_open2(encoder, codec, &options);
    av_dict_free(&options);
    if (result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot open encoder for stream #%u\n",
               static_cast<unsigned>(stream.streamIndex));
        av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
        return false;
    }

    // A stream copy of the source's audio must declare the source's own
    // parameters (channel count, rate, decoder configuration), not those of the
    // stereo encoder that would otherwise be declared.
    const bool copySource = stream.mediaType == AVMEDIA_TYPE_AUDIO && stream.sourceParameters &&
                            stream.sourceParameters->codec_id == codec->id;
    result = copySource ? avcodec_parameters_copy(muxerStream->codecpar, stream.sourceParameters)
                        : avcodec_parameters_from_context(muxerStream->codecpar, encoder);
    if (result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Could not copy the stream parameters\n");
        av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
        return false;
    }
    if (copySource)
        muxerStream->codecpar->codec_tag = 0;  // the container picks its own tag
    muxerStream->time_base = stream.timeBase;
    return true;
}

void FFmpegWriter::configureVideoEncoder(OutputStream& stream)
{
    AVCodecContext* encoder = stream.encoder;
    const EncoderParams& params = stream.params;

    encoder->framerate = av_d2q(params.fps, 65536);
    stream.timeBase = av_d2q(1.0 / params.fps, 65536);
    encoder->time_base = stream.timeBase;
    encoder->width = params.width;
    encoder->height = params.height;
    encoder->gop_size = params.gopSize;

    const AVPixelFormat firstFormat = stream.codec->pix_fmts ? stream.codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    if (params.videoCodec == "prores") {
        encoder->pix_fmt = firstFormat;
        stream.isProres = true;
    } else {
        encoder->qmin = params.qmin;
        encoder->qmax = params.qmax;
        encoder->pix_fmt = firstFormat;
        stream.isProres = false;
    }

    encoder->max_b_frames = params.maxBFrames;
    encoder->bit_rate = params.bitRate;
    encoder->rc_max_rate = params.maxRate;
    encoder->rc_buffer_size = static_cast<int>(static_cast<uint32_t>(params.bufferSize));

    // Results are ignored on purpose: an option an encoder does not know changes nothing.
    void* options = encoder->priv_data;
    if (options && isX264OrX265(params.videoCodec)) {
        if (params.crf > 0) {
            const std::string crf = stream.getParameter(kParamCrf);
            if (params.videoCodec == "libx265")
                av_opt_set(options, "x265-params", ("crf=" + crf).c_str(), AV_OPT_SEARCH_CHILDREN);
            else
                av_opt_set(options, "crf", crf.c_str(), AV_OPT_SEARCH_CHILDREN);
        }
        const std::string profile = stream.getParameter(kParamProfile);
        if (params.videoCodec == "libx264" || x265KnowsProfile(profile))
            av_opt_set(options, "profile", profile.c_str(), AV_OPT_SEARCH_CHILDREN);
        av_opt_set(options, "level", stream.getParameter(kParamLevel).c_str(), AV_OPT_SEARCH_CHILDREN);
    }
    if (options && !params.preset.empty())
        av_opt_set(options, "preset", stream.getParameter(kParamPreset).c_str(), AV_OPT_SEARCH_CHILDREN);
    if (options && !params.tune.empty())
        av_opt_set(options, "tune", stream.getParameter(kParamTune).c_str(), AV_OPT_SEARCH_CHILDREN);
}

void FFmpegWriter::configureAudioEncoder(OutputStream& stream)
{
    AVCodecContext* encoder = stream.encoder;
    encoder->sample_rate = stream.params.sampleRate;
    stream.timeBase = av_d2q(1.0 / stream.params.sampleRate, 65536);
    encoder->time_base = stream.timeBase;
    encoder->sample_fmt = stream.codec->sample_fmts ? stream.codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_uninit(&encoder->ch_layout);
    encoder->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    encoder->bit_rate = stream.params.audioBitRate;
}

bool FFmpegWriter::flushEncoder(int position)
{
    if (!validPosition(position))
        return true;
    OutputStream& stream = *m_streams[position];
    if (!stream.encoder || !stream.codec)
        return true;
    // A frame-threaded encoder (ProRes) also holds pictures back, one per
    // thread, although it does not declare a delay: it is drained too, or the
    // last frames of the output would be lost.
    const bool delays =
        (stream.codec->capabilities & AV_CODEC_CAP_DELAY) || (stream.encoder->active_thread_type & FF_THREAD_FRAME);
    if (!delays)
        return true;

    av_log(nullptr, AV_LOG_INFO, "Flushing stream #%u encoder \n", static_cast<unsigned>(position));
    auto data = AVData::create();
    data->timeBase = stream.timeBase;
    data->streamIndex = position;
    data->mediaType = stream.mediaType;
    // One drain call takes every packet the encoder still holds.
    const bool ok = encodeAvFrame(data, nullptr);
    av_log(nullptr, AV_LOG_INFO, " done\n");
    return ok;
}

void FFmpegWriter::closeCodecs()
{
    for (int position = 0; position < m_streamCount && validPosition(position); ++position)
        m_streams[position]->releaseCodecState();
}

int FFmpegWriter::interruptNetwork(void* writer)
{
    auto* self = static_cast<FFmpegWriter*>(writer);
    const auto passed = [](int64_t deadline) { return deadline > 0 && steadyMilliseconds() >= deadline; };
    if (!self->m_networkInterrupted && !passed(self->m_networkDeadline.load()) && !passed(self->m_callDeadline.load()))
        return 0;
    self->m_networkCutOff = true;
    return 1;
}

void FFmpegWriter::runSender()
{
    pthread_setname_np(pthread_self(), "rtmp sender");
    // Nobody waits on this thread's result: an error that ends it must show
    // as a broken stream, or the live writer would go on feeding a dead one.
    try {
        write_packets();
    } catch (const std::exception& error) {
        m_failed = true;
        m_running = false;
        av_log(nullptr, AV_LOG_ERROR, "Live stream sender stopped: %s\n", error.what());
    } catch (...) {
        m_failed = true;
        m_running = false;
        av_log(nullptr, AV_LOG_ERROR, "Live stream sender stopped\n");
    }
}

void FFmpegWriter::stopSender()
{
    if (!m_senderThread.joinable())
        return;
    // The sender ends after its current step. A write into a stalled
    // connection blocks that step until the network deadline set by close
    // interrupts it.
    m_senderThread.join();
}

void FFmpegWriter::close()
{
    m_running = false;
    if (!m_formatContext)
        return;

    if (m_isStream) {
        // Not only the sender's write: the trailer and the goodbye to the
        // server also write into the connection, and a server that stopped
        // reading would hold each of them for ever.
        m_networkDeadline = steadyMilliseconds() + kSenderGrace.count();
        m_packetQueue.close();  // wakes an idle sender
        stopSender();
    }

    const bool needsFile = !(m_formatContext->oformat->flags & AVFMT_NOFILE);
    if (m_opened) {
        // A stream's drained packets are not sent: the sender, which stamps
        // packets relative to the first one, has stopped, and packets written
        // directly with the encoder's stamps would run backwards in the FLV
        // stream. Like the packets still queued, the tail is dropped.
        for (int position = 0; !m_isStream && position < m_streamCount; ++position) {
            try {
                // Pictures a source decoder still holds (B-frames) come first.
                if (!drainDecoder(position))
                    m_failed = true;
                if (!flushEncoder(position))
                    m_failed = true;
            } catch (...) {
                m_failed = true;
            }
        }
        const int result = av_write_trailer(m_formatContext);
        if (result < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Error writing trailer\n");
            av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
            m_failed = true;
        }
    }
    closeCodecs();
    // Also after a failed header the opened file or connection is closed.
    if (needsFile && m_formatContext->pb)
        avio_closep(&m_formatContext->pb);

    if (m_networkCutOff) {
        av_log(nullptr, AV_LOG_ERROR, "Network write did not finish, stream cut off\n");
        m_failed = true;
    }
    avformat_free_context(m_formatContext);
    m_formatContext = nullptr;
    m_streams.clear();
    m_packetQueue.clear();
    m_opened = false;
    m_streamCount = m_videoStreamCount = m_audioStreamCount = 0;
    m_videoStreamIndices.clear();
    m_audioStreamIndices.clear();
    m_firstVideoIndex = m_firstAudioIndex = -1;
}

}  // namespace tarsin::ffmpeg
