/*
 * Writes one AVI file with MJPEG video, encoded from BGR frames through a swscale conversion and a
 * libavcodec encoder. When asked, it also writes a raw 16-bit PCM stream, put straight into
 * packets. All libav objects live in State, whose destructor frees whatever was allocated, so each
 * failing step of open just returns and the partly built state is thrown away. m_mutex guards
 * every public call, which lets the video and audio capture threads write into the same muxer and
 * share the one packet. open must succeed before any write is taken; close drains the encoder,
 * writes the trailer and drops the state.
 */
#include "dshow_helper/AviRecorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

struct AviRecorder::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    int width = 0;
    int height = 0;
    int audioChannels = 0;
    int64_t frames = 0;
    int64_t samples = 0;         // per channel, written so far
    std::string unfinishedPath;  // a file opened here that never got its header

    ~State()
    {
        // Freeing runs in reverse order of setup. These libav free calls accept pointers that are
        // still null, so a state abandoned at any step of open is released.
        av_packet_free(&packet);
        av_frame_free(&picture);
        sws_freeContext(scaler);
        avcodec_free_context(&video);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
        std::error_code error;  // never a device or pipe the caller named as the target
        // unfinishedPath is set only between avio_open and the end of open. So only a file this
        // State created and never completed is removed; a finished recording has it empty and
        // stays.
        if (!unfinishedPath.empty() && std::filesystem::is_regular_file(unfinishedPath, error))
            std::filesystem::remove(unfinishedPath, error);
    }

    // Sends frame (null: drain) and writes every packet the encoder gives back.
    bool encode(AVFrame* frame)
    {
        if (avcodec_send_frame(video, frame) < 0)
            return false;
        for (;;) {
            const int result = avcodec_receive_packet(video, packet);
            // EAGAIN means the encoder wants more input and EOF means a drain is complete; both
            // end the loop without error.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return true;
            if (result < 0)
                return false;
            // Packet times are in the codec's 1/fps base; the file needs the stream's base, which
            // the muxer may have adjusted while writing the header.
            av_packet_rescale_ts(packet, video->time_base, videoStream->time_base);
            packet->stream_index = videoStream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
    }
};

AviRecorder::AviRecorder() = default;

AviRecorder::~AviRecorder()
{
    close();
}

bool AviRecorder::open(const std::string& path, int width, int height, int fps, int audioChannels, int audioSampleRate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A recording that is still open is thrown away here rather than finished, so call close first
    // to keep it. Any failure below leaves the recorder closed.
    m_state.reset();
    if (width <= 0 || height <= 0 || fps <= 0)
        return false;
    auto state = std::make_unique<State>();
    // Only the context is made here; the file itself appears at avio_open, so a return before that
    // leaves nothing on disk.
    if (avformat_alloc_output_context2(&state->format, nullptr, "avi", path.c_str()) < 0)
        return false;

    const AVCodec* mjpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!mjpeg || !(state->video = avcodec_alloc_context3(mjpeg)))
        return false;
    state->video->width = width;
    state->video->height = height;
    state->video->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // One tick of the time base per frame: frame n gets pts n in writeVideo.
    state->video->time_base = AVRational{1, fps};
    state->video->framerate = AVRational{fps, 1};
    state->video->flags |= AV_CODEC_FLAG_QSCALE;
    state->video->global_quality = FF_QP2LAMBDA * 2;  // near-lossless: the recording is the raw take
    // Containers that want codec headers out of band get them through the stream parameters.
    if (state->format->oformat->flags & AVFMT_GLOBALHEADER)
        state->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(state->video, mjpeg, nullptr) < 0)
        return false;
    state->videoStream = avformat_new_stream(state->format, nullptr);
    if (!state->videoStream || avcodec_parameters_from_context(state->videoStream->codecpar, state->video) < 0)
        return false;
    state->videoStream->time_base = state->video->time_base;
    state->videoStream->avg_frame_rate = state->video->framerate;

    // Both audio values must be positive for a sound stream. Otherwise the file is video only and
    // writeAudio refuses every block.
    if (audioChannels > 0 && audioSampleRate > 0) {
        state->audioStream = avformat_new_stream(state->format, nullptr);
        if (!state->audioStream)
            return false;
        AVCodecParameters* parameters = state->audioStream->codecpar;
        parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        parameters->codec_id = AV_CODEC_ID_PCM_S16LE;
        parameters->sample_rate = audioSampleRate;
        av_channel_layout_default(&parameters->ch_layout, audioChannels);
        parameters->bits_per_coded_sample = 16;
        // Example: two channels at 48000 Hz give block_align 4 and bit_rate 1536000.
        parameters->block_align = 2 * audioChannels;
        parameters->bit_rate = int64_t(audioSampleRate) * audioChannels * 16;
        // One tick per sample frame, so a packet's pts is the number of sample frames written
        // before it.
        state->audioStream->time_base = AVRational{1, audioSampleRate};
        state->audioChannels = audioChannels;
    }

    if (avio_open(&state->format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return false;
    state->unfinishedPath = path;  // an open that fails from here on leaves no headerless file behind
    if (avformat_write_header(state->format, nullptr) < 0)
        return false;
    // Both sides have the same size; the scaler only converts BGR24 to the encoder's full-range
    // YUV 4:2:0.
    state->scaler = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUVJ420P, SWS_BICUBIC,
                                   nullptr, nullptr, nullptr);
    state->picture = av_frame_alloc();
    state->packet = av_packet_alloc();
    if (!state->scaler || !state->picture || !state->packet)
        return false;
    state->picture->format = AV_PIX_FMT_YUVJ420P;
    state->picture->width = width;
    state->picture->height = height;
    if (av_frame_get_buffer(state->picture, 0) < 0)
        return false;
    state->width = width;
    state->height = height;
    // The file is now complete enough to keep, so the destructor must not remove it.
    state->unfinishedPath.clear();
    m_state = std::move(state);
    return true;
}

bool AviRecorder::writeVideo(const uint8_t* bgr, int width, int height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_state || !bgr || width != m_state->width || height != m_state->height)
        return false;
    State& s = *m_state;
    // The encoder may still hold the previous picture's buffers; this gives the frame buffers of
    // its own before they are overwritten.
    if (av_frame_make_writable(s.picture) < 0)
        return false;
    const uint8_t* source[1] = {bgr};
    // Rows are read as tightly packed, width * 3 bytes apart, with no padding.
    const int stride[1] = {width * 3};
    sws_scale(s.scaler, source, stride, 0, height, s.picture->data, s.picture->linesize);
    s.picture->pts = s.frames;
    if (!s.encode(s.picture))
        return false;
    // The count grows only after a frame went through, so pts has no gaps across refused frames.
    ++s.frames;
    return true;
}

bool AviRecorder::writeAudio(const uint8_t* pcm, size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_state || !m_state->audioStream || !pcm)
        return false;
    State& s = *m_state;
    const size_t frameBytes = size_t(2 * s.audioChannels);
    // Example: stereo gives frameBytes 4, so 1003 bytes are cut to 1000. That is a duration of 250
    // sample frames, and the next block's pts is 250 later.
    bytes -= bytes % frameBytes;  // a torn sample frame would shift every channel after it
    if (bytes == 0)
        return false;
    AVPacket* packet = s.packet;
    // This reuses the packet that the video path also uses. The mutex keeps the two apart, and
    // av_interleaved_write_frame takes the data and leaves the packet blank for the next call.
    if (av_new_packet(packet, int(bytes)) < 0)
        return false;
    std::copy(pcm, pcm + bytes, packet->data);
    packet->stream_index = s.audioStream->index;
    packet->pts = packet->dts = s.samples;
    packet->duration = int64_t(bytes / frameBytes);
    s.samples += packet->duration;
    return av_interleaved_write_frame(s.format, packet) >= 0;
}

bool AviRecorder::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_state)
        return true;
    // Each step runs even after an earlier one failed, because the call stands before && finished;
    // the trailer is written even after a failed drain.
    bool finished = m_state->encode(nullptr);
    finished = av_write_trailer(m_state->format) >= 0 && finished;
    // The last buffered bytes reach the file only here.
    finished = avio_closep(&m_state->format->pb) >= 0 && finished;
    // unfinishedPath is empty here, so the destructor frees the contexts and keeps the file.
    m_state.reset();
    return finished;
}

bool AviRecorder::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return bool(m_state);
}

int64_t AviRecorder::videoFrames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state ? m_state->frames : 0;
}
