#pragma once
// One stream of the FFmpeg writer: its encoder settings and the encoding state
// that the writer keeps for it. Created only by FFmpegWriter::addVideoStream /
// addAudioStream and always held by shared pointer.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include <opencv2/core.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "media/EncoderParams.h"
#include "media/InputStream.h"

namespace tarsin::ffmpeg {

struct OutputStream {
    int32_t streamIndex = 0;            // muxer stream index
    AVStream* stream = nullptr;         // borrowed from the muxer; null until opened
    int32_t mediaType = 0;              // 0 video, 1 audio
    int32_t codecId = 0;                // AVCodecID of the encoder found by name
    AVRational timeBase{0, 0};          // 1/fps or 1/sampleRate, then the muxer's own after the header
    int64_t frameCounter = 0;           // last automatically assigned video frame index
    AVCodecContext* encoder = nullptr;  // owned
    const AVCodec* codec = nullptr;
    SwrContext* resampler = nullptr;    // owned; made on the first frame that needs converting
    AVFrame* audioBuffer = nullptr;     // owned; 16-bit PCM collected up to one encoder frame
    AVFrame* convertedFrame = nullptr;  // owned; resampler output
    int convertedCapacity = 0;          // samples `convertedFrame` has room for
    cv::Mat staging;                    // planar YUV picture last handed to the encoder
    EncoderParams params;
    bool isProres = false;
    SwsContext* proresScaler = nullptr;  // owned; 8-bit 4:2:0 -> 10-bit 4:2:2
    // Owned; one 10-bit 4:2:2 picture per buffer. Frame-threaded ProRes may
    // still read earlier pictures, so buffers return to the pool only when the
    // encoder lets go of them.
    AVBufferPool* proresPool = nullptr;

    // Resampled audio is re-cut into frames of exactly the encoder's frame size
    // here: a resampler that changes the rate (48 kHz into 44.1 kHz) or carries
    // delay does not give whole encoder frames.
    AVAudioFifo* audioFifo = nullptr;       // owned; samples in the encoder's format
    AVFrame* encoderFrame = nullptr;        // owned; one encoder frame taken from the fifo
    int64_t nextAudioPts = AV_NOPTS_VALUE;  // encoder time base; pts of the fifo's first sample
    // Codec parameters of the source stream, taken over by copyFrom (or from
    // the first packet's decoder). A stream copy declares these (channels,
    // rate, extradata) instead of the encoder's; packets that are re-encoded
    // are decoded by `decoder`, made from them. The writer never uses the
    // reader's own decoder, which another thread drives and which goes away
    // when the reader closes.
    AVCodecParameters* sourceParameters = nullptr;  // owned
    AVCodecContext* decoder = nullptr;              // owned; made on the first packet to re-encode
    SwsContext* decodedScaler = nullptr;            // owned; decoded pictures to the encoder's format

    OutputStream() = default;
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Stores one setting from its text (see EncoderParamId). Ids 5, 6, 7 take a
    // k/M suffix; the others must be plain numbers. Unknown ids are ignored. A
    // text that does not convert throws and leaves the setting unchanged.
    void setParameter(int id, const std::string& text);
    void setParameter(int id, const char* text) { setParameter(id, std::string(text ? text : "")); }
    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    void setParameter(int id, T value)
    {
        setParameter(id, std::to_string(value));
    }
    // Doubles travel with 17 significant digits so that they read back exactly.
    void setParameter(int id, double value) { setParameter(id, formatDouble17(value)); }

    // Text form of one setting; empty for an unknown id.
    std::string getParameter(int id) const;

    // Takes the frame rate and size (video) or sample rate (audio), the time
    // base and a copy of the codec parameters over from an input stream of the
    // same media type; anything else, including an empty pointer, changes
    // nothing.
    void copyFrom(const pInputStream& input);

    // Frees the encoder, decoder, resampler, scalers and audio frames (the writer's close).
    void releaseCodecState();
};

using pOutputStream = std::shared_ptr<OutputStream>;

}  // namespace tarsin::ffmpeg
