// The simulated camera's live playback: a clip's pictures remuxed one by one
// into a NUT stream at the times they are due, its sound handed to the
// camera's microphone at the same times.

#include "platform/SimulatedDevices.h"

#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace tarsin::platform::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Layout of the camera SEI from its NAL header byte (see the reader's scanner):
// payload type 5, 32 bytes, a frame counter and camera milliseconds, both
// little-endian.
constexpr uint8_t kSeiHeader[] = {0, 0, 0, 1, 0x06, 0x05, 0x20};
constexpr int kCounterAt = 3;
constexpr int kMillisecondsAt = 7;
constexpr int kSeiBytes = 36;  // from the NAL header to the end of the SEI
constexpr int kScanLimit = 200;

void putLittleEndian32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// Stamps the camera SEI at the front of a picture; false when it has none.
bool stampSei(uint8_t* data, int size, uint32_t counter, uint32_t milliseconds)
{
    for (int i = 0; i + int(sizeof kSeiHeader) + kSeiBytes <= size && i < kScanLimit; ++i) {
        if (std::memcmp(data + i, kSeiHeader, sizeof kSeiHeader) != 0)
            continue;
        uint8_t* header = data + i + 4;
        putLittleEndian32(header + kCounterAt, counter);
        putLittleEndian32(header + kMillisecondsAt, milliseconds);
        return true;
    }
    return false;
}

int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

struct InputDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputDeleter>;

// The NUT stream on the reader's connection.
class Output {
public:
    explicit Output(const LiveClipChannel& channel) : m_channel(channel) {}
    ~Output()
    {
        if (m_context) {
            if (m_context->pb)
                av_freep(&m_context->pb->buffer);
            avio_context_free(&m_context->pb);
            avformat_free_context(m_context);
        }
    }

    // The header for one video stream like the clip's; false when the reader left.
    bool start(const AVStream& video)
    {
        if (avformat_alloc_output_context2(&m_context, nullptr, "nut", nullptr) < 0 || !m_context)
            return false;
        constexpr int kBufferBytes = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
        m_context->pb =
            buffer ? avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &Output::write, nullptr) : nullptr;
        if (!m_context->pb) {
            av_free(buffer);
            return false;
        }
        AVStream* stream = avformat_new_stream(m_context, nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, video.codecpar) < 0)
            return false;
        stream->codecpar->codec_tag = 0;
        stream->time_base = video.time_base;
        stream->avg_frame_rate = video.avg_frame_rate;
        stream->r_frame_rate = video.r_frame_rate;
        if (avformat_write_header(m_context, nullptr) < 0)
            return false;
        avio_flush(m_context->pb);
        return !m_failed;
    }

    // One picture, stamped at `seconds`, sent at once.
    bool send(AVPacket* packet, double seconds)
    {
        AVStream* stream = m_context->streams[0];
        packet->stream_index = 0;
        packet->pts = packet->dts = int64_t(seconds / av_q2d(stream->time_base) + 0.5);
        packet->duration = 0;
        packet->pos = -1;
        if (av_write_frame(m_context, packet) < 0)
            return false;
        avio_flush(m_context->pb);
        return !m_failed;
    }

    AVRational timeBase() const { return m_context->streams[0]->time_base; }

private:
    static int write(void* opaque, uint8_t* data, int bytes)
    {
        auto* self = static_cast<Output*>(opaque);
        if (self->m_failed || !self->m_channel.send(data, size_t(bytes))) {
            self->m_failed = true;
            return AVERROR(EPIPE);
        }
        return bytes;
    }

    const LiveClipChannel& m_channel;
    AVFormatContext* m_context = nullptr;
    bool m_failed = false;
};

Input openClip(const std::string& path, int& video, int& audio)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    Input input(context);
    if (avformat_find_stream_info(context, nullptr) < 0)
        return nullptr;
    video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    audio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video < 0 || context->streams[video]->codecpar->codec_id != AV_CODEC_ID_H264)
        return nullptr;
    if (audio >= 0 && context->streams[audio]->codecpar->codec_id != AV_CODEC_ID_PCM_S16LE)
        audio = -1;  // only 16-bit PCM is what a microphone hands over
    return input;
}

}  // namespace

bool playLiveClip(const std::string& path, int loops, const LiveClipChannel& channel)
{
    Output output(channel);
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return true;
    // The stream's second 0 is when its first packet goes out: opening the
    // clip takes a while.
    Clock::time_point start;
    bool started = false;
    double loopStart = 0.0;  // stream seconds at which the current play began
    // As the camera counts: from a base whose bytes never form a start code
    // inside the SEI.
    uint32_t counter = 0x10101010u;
    bool headerSent = false;
    bool going = true;    // the camera stays plugged
    bool reading = true;  // the reader is still there
    const auto ended = [&] { return channel.ended && channel.ended(); };
    for (int loop = 0; going && reading && !ended() && (loops <= 0 || loop < loops); ++loop) {
        int video = -1, audio = -1;
        Input input = openClip(path, video, audio);
        if (!input)
            break;
        AVFormatContext* clip = input.get();
        if (!headerSent && !(headerSent = output.start(*clip->streams[video])))
            break;
        const double origin = clip->start_time == AV_NOPTS_VALUE ? 0.0 : clip->start_time / double(AV_TIME_BASE);
        double loopEnd = loopStart;
        while (going && reading && !ended() && av_read_frame(clip, packet) >= 0) {
            const AVStream* stream = clip->streams[packet->stream_index];
            const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            const double seconds = loopStart + (pts == AV_NOPTS_VALUE ? 0.0 : pts * av_q2d(stream->time_base) - origin);
            loopEnd = std::max(loopEnd, seconds + packet->duration * av_q2d(stream->time_base));
            const bool picture = packet->stream_index == video;
            if (picture || packet->stream_index == audio) {
                if (!started) {
                    start = Clock::now() - std::chrono::microseconds(int64_t(seconds * 1e6));
                    started = true;
                }
                // A microphone hands a block over once its last sample is in.
                const double due = picture ? seconds : seconds + packet->duration * av_q2d(stream->time_base);
                going = channel.waitUntil(start + std::chrono::microseconds(int64_t(due * 1e6)));
                if (going && picture && av_packet_make_writable(packet) >= 0) {
                    const int64_t milliseconds = steadyMilliseconds();
                    if (stampSei(packet->data, packet->size, counter, uint32_t(milliseconds)))
                        channel.sent(counter++, milliseconds);
                    // Stamped, as V4L2 stamps a buffer, with the steady time of its capture.
                    reading =
                        output.send(packet, std::chrono::duration<double>(start.time_since_epoch()).count() + seconds);
                } else if (going && !picture) {
                    channel.sound(std::vector<uint8_t>(packet->data, packet->data + packet->size), seconds);
                }
            }
            av_packet_unref(packet);
        }
        loopStart = loopEnd;
    }
    av_packet_free(&packet);
    return going;
}

}  // namespace tarsin::platform::detail
