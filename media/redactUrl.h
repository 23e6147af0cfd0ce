#pragma once

#include <string>

namespace tarsin::ffmpeg {

// The URL as it may appear in a log: "scheme://user:password@host/..." becomes
// "scheme://***@host/...". Texts without credentials come back unchanged.
std::string redactUrl(const std::string& url);

}  // namespace tarsin::ffmpeg
