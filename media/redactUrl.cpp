#include "media/redactUrl.h"

namespace tarsin::ffmpeg {

std::string redactUrl(const std::string& url)
{
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return url;
    const size_t authorityStart = schemeEnd + 3;
    const size_t at = url.rfind('@');
    if (at == std::string::npos || at < authorityStart)
        return url;
    // The last '@' ends the user information (a password may hold '@').
    const size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd != std::string::npos && authorityEnd < at)
        return url.substr(0, authorityStart) + "***";
    return url.substr(0, authorityStart) + "***" + url.substr(at);
}

}  // namespace tarsin::ffmpeg
