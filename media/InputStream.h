#pragma once
// Description of one stream of an input opened by the FFmpeg reader.

#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace tarsin::ffmpeg {

struct InputStream {
    int32_t streamIndex = -1;
    AVStream* stream = nullptr;                // the demuxer's stream; not owned
    int32_t codecType = AVMEDIA_TYPE_UNKNOWN;  // AVMediaType
    int32_t codecId = AV_CODEC_ID_NONE;        // AVCodecID
    AVRational timeBase{0, 1};
    AVCodecContext* codecContext = nullptr;  // the stream's decoder context; owned by the reader
    SwsContext* swsContext = nullptr;        // scaler cached by the reader's conversion; owned
    float fps = 0.0f;                        // video only: frames per second
    float sampleRate = 0.0f;                 // audio only: samples per second

    InputStream() = default;
    ~InputStream() { sws_freeContext(swsContext); }
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
};

using pInputStream = std::shared_ptr<InputStream>;

}  // namespace tarsin::ffmpeg
