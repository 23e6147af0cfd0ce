#pragma once
// Helpers of the writer tests: running the ffmpeg tools, reading ffprobe's
// answers, demuxing a fixture into records, and synthetic pictures.

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/AVData.h"
#include "media/InputStream.h"
#include "tests/support/ProcessOutput.h"

namespace writer_test {

// Standard output and standard error together of the command `pattern`, whose
// "{}" take `values` in order (see test_support::argumentsFrom); run without a shell.
inline std::string runCommand(const std::string& pattern, const std::vector<std::string>& values = {})
{
    return test_support::runProcess(test_support::argumentsFrom(pattern, values), test_support::StandardError::kMerge)
        .standardOutput;
}

// key=value entries of one stream as ffprobe reports them; `selector` is
// "v:0" or "a:0". Frames are counted by decoding (nb_read_frames).
inline std::map<std::string, std::string> probeStream(const std::string& file, const std::string& selector,
                                                      bool countFrames = false)
{
    const std::string command =
        "ffprobe -v error -select_streams " + selector + (countFrames ? " -count_frames" : "") +
        " -show_entries stream=codec_name,profile,level,pix_fmt,r_frame_rate,nb_frames,nb_read_frames,"
        "channels,sample_rate,width,height,duration,start_time -of default=nw=1 {}";
    std::map<std::string, std::string> entries;
    std::istringstream lines(runCommand(command, {file}));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            entries[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return entries;
}

inline std::string formatName(const std::string& file)
{
    std::string out = runCommand("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 {}", {file});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// What `ffmpeg -v error` says when it decodes the whole file; empty for a clean file.
inline std::string decodeErrors(const std::string& file)
{
    return runCommand("ffmpeg -nostdin -v error -i {} -f null -", {file});
}

// A demuxed fixture: its container, one decoder context for the chosen stream
// and every packet of that stream as a record, as the reader hands them over.
struct Demuxed {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    tarsin::ffmpeg::pInputStream input;
    std::vector<tarsin::ffmpeg::pAVData> packets;

    ~Demuxed() { close(); }

    // As a reader that closes: the decoder the records name is gone.
    void close()
    {
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
};
using DemuxedAudio = Demuxed;

inline std::unique_ptr<Demuxed> demux(const std::string& file, AVMediaType type)
{
    auto result = std::make_unique<Demuxed>();
    if (avformat_open_input(&result->format, file.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    if (avformat_find_stream_info(result->format, nullptr) < 0)
        return nullptr;
    const int index = av_find_best_stream(result->format, type, -1, -1, nullptr, 0);
    if (index < 0)
        return nullptr;
    AVStream* stream = result->format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    result->decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(result->decoder, stream->codecpar);
    result->decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(result->decoder, codec, nullptr) < 0)
        return nullptr;

    auto input = std::make_shared<tarsin::ffmpeg::InputStream>();
    input->streamIndex = index;
    input->stream = stream;
    input->codecType = type;
    input->codecId = stream->codecpar->codec_id;
    input->timeBase = stream->time_base;
    input->codecContext = result->decoder;
    input->sampleRate = static_cast<float>(result->decoder->sample_rate);
    input->fps = static_cast<float>(av_q2d(av_guess_frame_rate(result->format, stream, nullptr)));
    result->input = input;

    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(result->format, packet) >= 0) {
        if (packet->stream_index == index) {
            auto data = tarsin::ffmpeg::AVData::create();
            av_packet_move_ref(data->packet, packet);
            data->mediaType = type;
            data->codecId = input->codecId;
            data->codecContext = result->decoder;
            data->timeBase = stream->time_base;
            data->seconds = data->packet->pts * av_q2d(stream->time_base);
            result->packets.push_back(data);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return result;
}

inline std::unique_ptr<Demuxed> demuxAudio(const std::string& file)
{
    return demux(file, AVMEDIA_TYPE_AUDIO);
}

// A moving gradient as planar I420 (height * 1.5 rows), cheap to make at 4K.
inline void fillI420(cv::Mat& picture, int width, int height, int frame)
{
    picture.create(height * 3 / 2, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture.ptr<uint8_t>(y);
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<uint8_t>((x + y + frame * 8) & 0xff);
    }
    picture.rowRange(height, height * 3 / 2).setTo(cv::Scalar(128 + (frame % 32)));
}

inline void fillBgr(cv::Mat& picture, int width, int height, int frame)
{
    picture.create(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        cv::Vec3b* row = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x)
            row[x] =
                cv::Vec3b(static_cast<uint8_t>(x + frame * 4), static_cast<uint8_t>(y), static_cast<uint8_t>(x + y));
    }
}

// NV12 of the same layout: luma rows, then interleaved UV rows.
inline void fillNv12(cv::Mat& picture, int width, int height, int frame)
{
    fillI420(picture, width, height, frame);
    for (int y = height; y < height * 3 / 2; ++y) {
        uint8_t* row = picture.ptr<uint8_t>(y);
        for (int x = 0; x < width; x += 2) {
            row[x] = static_cast<uint8_t>(100 + frame % 50);
            row[x + 1] = static_cast<uint8_t>(150 - frame % 50);
        }
    }
}

}  // namespace writer_test
