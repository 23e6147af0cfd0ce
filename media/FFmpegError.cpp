/*
 * Turns an FFmpeg error code into FFmpeg's own message text.
 */
#include "media/FFmpegError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace tarsin::ffmpeg {

std::string errorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(error, text, sizeof(text));
    return text;
}

}  // namespace tarsin::ffmpeg
