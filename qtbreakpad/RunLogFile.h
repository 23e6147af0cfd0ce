#pragma once
// The run log on disk: every glog line (INFO and above) appended to one file
// that never grows much past a size limit. Past the limit the file becomes
// its one predecessor (log.txt -> log.1.txt, replacing an older one) and a new
// file begins with the preamble, this run's start records, so the feedback
// reporter still finds this run's command line in it. A file that an earlier
// run left over the limit is set aside the same way when it is opened.

#include <glog/logging.h>

#include <cstdint>
#include <mutex>
#include <string>

class RunLogFile : public google::LogSink {
public:
    // Opens `path` for appending (creating it), after setting it aside when it
    // is over `limitBytes` already. False when it cannot be opened.
    bool open(const std::string& path, std::int64_t limitBytes);
    // Text written at the top of every file that replaces a full one.
    void setPreamble(std::string text);

    void send(google::LogSeverity severity, const char* fullFilename, const char* baseFilename, int line,
              const google::LogMessageTime& time, const char* message, size_t messageLength) override;

    // "log.txt" -> "log.1.txt": sorted by name it comes before the file it
    // preceded, so "the last file of the folder" stays the current one.
    static std::string predecessorPath(const std::string& path);

private:
    void rotateLocked();
    void openLocked();

    std::mutex m_mutex;  // guards everything below; glog calls sinks from any thread
    int m_fd = -1;
    std::string m_path;
    std::int64_t m_limit = 0;
    std::int64_t m_size = 0;  // bytes in the file now
    std::string m_preamble;
};
