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

std::string FFmpegWriter::urlForLog(const std::string& url)
{
    const std::string withoutUser = redactUrl(url);
    const size_t scheme = withoutUser.find("://");
    if (scheme == std::string::npos)
        return withoutUser;
    const size_t pathStart = withoutUser.find('/', scheme + 3);
    if (pathStart == std::string::npos)
        return withoutUser;
    // An RTMP URL is rtmp://host/application/stream-key: the key is a secret
    // that grants publishing, so only the application name is kept.
    std::string result = withoutUser.substr(0, pathStart);
    const std::string path = withoutUser.substr(pathStart);
    const size_t query = path.find('?');
    const std::string plainPath = path.substr(0, query);
    const size_t secondSlash = plainPath.find('/', 1);
    if (secondSlash == std::string::npos || secondSlash + 1 >= plainPath.size())
        result += plainPath;
    else
        result += plainPath.substr(0, secondSlash + 1) + "***";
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
    streams_.push_back(stream);
    return stream;
}

pOutputStream FFmpegWriter::addAudioStream()
{
    auto stream = std::make_shared<OutputStream>();
    stream->mediaType = AVMEDIA_TYPE_AUDIO;
    streams_.push_back(stream);
    return stream;
}

bool FFmpegWriter::validPosition(int position) const
{
    return position >= 0 && position < static_cast<int>(streams_.size());
}

void FFmpegWriter::videoSize(int32_t& width, int32_t& height) const
{
    if (!validPosition(firstVideoIndex_))
        return;
    const AVCodecContext* encoder = streams_[firstVideoIndex_]->encoder;
    if (!encoder)
        return;
    width = encoder->width;
    height = encoder->height;
}

EncodingStatistics FFmpegWriter::statistics() const
{
    std::lock_guard<std::mutex> lock(statsMutex_);
    return EncodingStatistics{droppedFps_, bitrateKbps_, measuredFps_};
}

size_t FFmpegWriter::queuedPackets() const
{
    return packetQueue_.size();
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
    if (formatContext_ || opened_)
        close();

    isStream_ = isStreamUrl(url);
    url_ = url;
    if (isStream_) {
        // FFmpeg finds its protocols by their lower-case names only.
        for (size_t i = 0; i < url_.find("://"); ++i)
            url_[i] = char(std::tolower(static_cast<unsigned char>(url_[i])));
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
    formatContext_ = context;
    formatContext_->interrupt_callback = AVIOInterruptCB{&FFmpegWriter::interruptNetwork, this};
    statsFirstFrameIndex_ = -1;
    failed_ = false;
    droppingVideo_ = false;
    networkDeadline_ = 0;
    callDeadline_ = 0;
    networkCutOff_ = false;

    if (isStream_) {
        packetQueue_.clear();
        packetQueue_.reopen();
        running_ = true;
        try {
            senderThread_ = std::thread([this] { runSender(); });
        } catch (...) {
            running_ = false;
            throw;
        }
    }
    return true;
}

int FFmpegWriter::writeHeader(bool dumpFormat)
{
    if (!formatContext_) {
        av_log(nullptr, AV_LOG_ERROR, "Could not create output context\n");
        return -2;
    }
    if (!openStreams())
        return -1;

    const std::string logUrl = urlForLog(url_);
    if (dumpFormat)
        av_dump_format(formatContext_, 0, logUrl.c_str(), 1);

    // The RTMP handshake and the publish request run inside avio_open2; the
    // FLV header follows them into the same connection.
    if (isStream_)
        callDeadline_ = steadyMilliseconds() + kConnectTimeout.count();
    struct DeadlineEnd {
        std::atomic<int64_t>& deadline;
        ~DeadlineEnd() { deadline = 0; }
    } deadlineEnd{callDeadline_};

    int result = 0;
    if (!(formatContext_->oformat->flags & AVFMT_NOFILE) && !formatContext_->pb) {
        const std::set<unsigned long> socketsBefore = isStream_ ? platform::openSockets() : std::set<unsigned long>();
        result = avio_open2(&formatContext_->pb, url_.c_str(), AVIO_FLAG_WRITE, &formatContext_->interrupt_callback,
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
        if (isStream_ && writeStallLimit_.count() > 0)
            platform::limitStalls(socketsBefore, streamPort(url_), writeStallLimit_);
    }

    result = avformat_write_header(formatContext_, nullptr);
    if (result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Error writing header\n");
        av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
        return -3;
    }

    for (const auto& stream : streams_) {
        if (stream->stream)
            stream->timeBase = stream->stream->time_base;
    }
    opened_ = true;
    return 0;
}

bool FFmpegWriter::openStreams()
{
    for (const auto& stream : streams_) {
        if (!openStream(stream))
            return false;
        if (stream->mediaType == AVMEDIA_TYPE_VIDEO) {
            if (firstVideoIndex_ == -1)
                firstVideoIndex_ = stream->streamIndex;
            videoStreamIndices_.push_back(stream->streamIndex);
            ++videoStreamCount_;
        } else if (stream->mediaType == AVMEDIA_TYPE_AUDIO) {
            if (firstAudioIndex_ == -1)
                firstAudioIndex_ = stream->streamIndex;
            audioStreamIndices_.push_back(stream->streamIndex);
            ++audioStreamCount_;
        }
        ++streamCount_;
    }
    return true;
}

bool FFmpegWriter::openStream(const pOutputStream& streamPointer)
{
    OutputStream& stream = *streamPointer;
    if (stream.stream)
        return true;

    AVStream* muxerStream = avformat_new_stream(formatContext_, nullptr);
    if (!muxerStream) {
        av_log(nullptr, AV_LOG_ERROR, "Failed allocating video stream\n");
        return false;
    }
    stream.stream = muxerStream;
    stream.streamIndex = static_cast<int32_t>(formatContext_->nb_streams) - 1;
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

    if (formatContext_->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "threads", encoderThreads_ > 0 ? std::to_string(encoderThreads_).c_str() : "auto", 0);
    if (stream.mediaType == AVMEDIA_TYPE_VIDEO && (hwMode_ == 1 || hwMode_ == 2)) {
        if (hwMode_ == 1)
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
    OutputStream& stream = *streams_[position];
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
    for (int position = 0; position < streamCount_ && validPosition(position); ++position)
        streams_[position]->releaseCodecState();
}

int FFmpegWriter::interruptNetwork(void* writer)
{
    auto* self = static_cast<FFmpegWriter*>(writer);
    const auto passed = [](int64_t deadline) { return deadline > 0 && steadyMilliseconds() >= deadline; };
    if (!self->networkInterrupted_ && !passed(self->networkDeadline_.load()) && !passed(self->callDeadline_.load()))
        return 0;
    self->networkCutOff_ = true;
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
        failed_ = true;
        running_ = false;
        av_log(nullptr, AV_LOG_ERROR, "Live stream sender stopped: %s\n", error.what());
    } catch (...) {
        failed_ = true;
        running_ = false;
        av_log(nullptr, AV_LOG_ERROR, "Live stream sender stopped\n");
    }
}

void FFmpegWriter::stopSender()
{
    if (!senderThread_.joinable())
        return;
    // The sender ends after its current step. A write into a stalled
    // connection blocks that step until the network deadline set by close
    // interrupts it.
    senderThread_.join();
}

void FFmpegWriter::close()
{
    running_ = false;
    if (!formatContext_)
        return;

    if (isStream_) {
        // Not only the sender's write: the trailer and the goodbye to the
        // server also write into the connection, and a server that stopped
        // reading would hold each of them for ever.
        networkDeadline_ = steadyMilliseconds() + kSenderGrace.count();
        packetQueue_.close();  // wakes an idle sender
        stopSender();
    }

    const bool needsFile = !(formatContext_->oformat->flags & AVFMT_NOFILE);
    if (opened_) {
        // A stream's drained packets are not sent: the sender, which stamps
        // packets relative to the first one, has stopped, and packets written
        // directly with the encoder's stamps would run backwards in the FLV
        // stream. Like the packets still queued, the tail is dropped.
        for (int position = 0; !isStream_ && position < streamCount_; ++position) {
            try {
                // Pictures a source decoder still holds (B-frames) come first.
                if (!drainDecoder(position))
                    failed_ = true;
                if (!flushEncoder(position))
                    failed_ = true;
            } catch (...) {
                failed_ = true;
            }
        }
        const int result = av_write_trailer(formatContext_);
        if (result < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Error writing trailer\n");
            av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
            failed_ = true;
        }
    }
    closeCodecs();
    // Also after a failed header the opened file or connection is closed.
    if (needsFile && formatContext_->pb)
        avio_closep(&formatContext_->pb);

    if (networkCutOff_) {
        av_log(nullptr, AV_LOG_ERROR, "Network write did not finish, stream cut off\n");
        failed_ = true;
    }
    avformat_free_context(formatContext_);
    formatContext_ = nullptr;
    streams_.clear();
    packetQueue_.clear();
    opened_ = false;
    streamCount_ = videoStreamCount_ = audioStreamCount_ = 0;
    videoStreamIndices_.clear();
    audioStreamIndices_.clear();
    firstVideoIndex_ = firstAudioIndex_ = -1;
}

}  // namespace tarsin::ffmpeg
