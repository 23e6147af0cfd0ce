#pragma once
// One unit of media as it travels through the system: a demuxed packet, the
// frame decoded from it and the image planes converted from that frame.

#include <array>
#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

namespace tarsin::ffmpeg {

struct AVData;
// Records are always shared; queues chain them through `next`.
using pAVData = std::shared_ptr<AVData>;

struct AVData {
    int32_t sourceIndex = 0;  // set by the source readers, never by the FFmpeg reader
    int32_t streamIndex = 0;  // container stream index
    int32_t mediaType = 0;    // AVMediaType: AVMEDIA_TYPE_VIDEO 0, AVMEDIA_TYPE_AUDIO 1, others pass through
    int32_t codecId = 0;      // AVCodecID of the stream
    AVCodecContext* codecContext = nullptr;    // the stream's decoder context; not owned
    AVRational timeBase{0, 0};                 // unit of the packet and frame timestamps
    double seconds = 0.0;                      // presentation time, set when the reader stamps the record
    int64_t frameIndex = 0;                    // frame number of a video record; 0 for audio
    int32_t sampleFormat = AV_SAMPLE_FMT_S16;  // AVSampleFormat of audio data
    int32_t gotFrame = 0;                      // non-zero when the last decode or encode produced output
    int32_t pixelFormat = -1;                  // AVPixelFormat of `planes`, -1 until converted
    int32_t width = -1;                        // picture size in pixels, -1 until converted
    int32_t height = -1;
    // Always allocated (never null while the record lives); its data is
    // reference-counted by FFmpeg. An empty packet (no data, size 0) drains a decoder.
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;  // decoded picture or samples; owned, null until decoded
    // Converted planes: BGR in plane 0 (3 channels), or Y, U, V (one channel each),
    // or Y and interleaved UV (NV12). Plane 3 is never filled. A plane keeps its pixels
    // alive for as long as it is held, also when the reader made it from its buffer pool.
    std::array<cv::Mat, 4> planes;
    pAVData next;  // next record of a queue chain

    AVData();
    ~AVData();
    AVData(const AVData&) = delete;
    AVData& operator=(const AVData&) = delete;

    // A new record with the defaults above and an empty packet.
    static pAVData create();

    // Releases the FFmpeg data (packet reference, frame) of `head` and of every
    // record chained behind it, and unlinks the chain. The records themselves live
    // on while other pointers hold them, with their planes and fields. Null is fine.
    static void releaseChain(const pAVData& head);

    // Timestamp changes go to the frame when there is one, otherwise to the packet,
    // whose decoding timestamp moves by the same amount.
    // Seconds are converted with `timeBase` and truncated to whole ticks.
    void setTime(double secondsValue);
    void addTime(double secondsValue);
    void addPts(int64_t ticks);

private:
    void moveBy(int64_t ticks);
    int64_t secondsToTicks(double secondsValue) const;
};

}  // namespace tarsin::ffmpeg
