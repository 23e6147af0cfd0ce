#pragma once
// Lines written for every frame (and for every entry of a walk over a file's
// boxes or sections) go to glog's verbose level kPerFrameLogLevel: --v=1 or
// GLOG_v=1, which orvica_export's --verbose sets. At the default level a long
// export's log then holds only the lines written once per export. VLOG formats
// nothing when its level is off: build the text inside the VLOG statement,
// never before it.

#include <glog/logging.h>

#include <string>

namespace tarsin {

constexpr int kPerFrameLogLevel = 1;

// printf's formatting for a log line; one trailing newline is dropped, since
// the log ends every line itself.
std::string formatLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarsin
