#pragma once
// FFmpeg's error codes as text, for log lines.

#include <string>

namespace tarsin::ffmpeg {

// FFmpeg's text for an error code (AVERROR_EOF gives "End of file").
std::string errorText(int error);

}  // namespace tarsin::ffmpeg
