#pragma once

#include <string>

namespace tarsin::ffmpeg {

// The URL as it may appear in a log: "scheme://user:password@host/..." becomes
// "scheme://***@host/...". A password may hold any character, '@' and '/'
// included: an '@' after the server's end (the first '/', '?' or '#') may end
// a password as well as stand in a path, so then nothing after "scheme://"
// is shown. Texts without credentials come back unchanged.
std::string redactUrl(const std::string& url);

}  // namespace tarsin::ffmpeg
