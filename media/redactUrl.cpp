#include "media/redactUrl.h"

namespace tarsin::ffmpeg {

std::string redactUrl(const std::string& url)
{
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return url;
    const size_t authorityStart = schemeEnd + 3;
    size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos)
        authorityEnd = url.size();
    // The last '@' of the authority ends the user information (a password may hold '@').
    const size_t at = url.rfind('@', authorityEnd - 1);
    if (at == std::string::npos || at < authorityStart || authorityEnd == authorityStart)
        return url;
    return url.substr(0, authorityStart) + "***" + url.substr(at);
}

}  // namespace tarsin::ffmpeg
