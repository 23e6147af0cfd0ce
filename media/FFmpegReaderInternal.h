#pragma once
// What the reader's source files share; not part of the media API.

#include <deque>

#include "media/FFmpegError.h"
#include "media/FFmpegReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace tarsin::ffmpeg {

// FFmpeg's error text as a line of FFmpeg's log at error level.
inline void logError(int error)
{
    av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(error).c_str());
}

// The decoder of one stream, owned by the reader (one per container stream).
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

}  // namespace tarsin::ffmpeg
