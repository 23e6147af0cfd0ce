#pragma once
// Small helpers shared by the writer's source files; not part of the media API.

#include "media/FFmpegError.h"
#include "media/SteadyClock.h"

namespace tarsin::ffmpeg {

// "video" or "audio", as the writer's trace lines name a stream.
const char* mediaKind(int mediaType);

}  // namespace tarsin::ffmpeg
