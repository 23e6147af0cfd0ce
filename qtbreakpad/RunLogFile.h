#pragma once
// The run log on disk: every glog line (INFO and above) appended to one file
// that never grows past a size limit. A message that would take the file past
// the limit makes it the one predecessor first (log.txt -> log.1.txt,
// replacing an older one) and goes into a new file that begins with the
// preamble, this run's start records, so the feedback reporter still finds
// this run's command line in it. A file that an earlier run left over the
// limit is set aside the same way when it is opened.

#include <glog/logging.h>

#include <cstdint>
#include <mutex>
#include <string>

class RunLogFile : public google::LogSink {
public:
    // Opens `path` for appending (creating it), after setting it aside when it
    // is over `limitBytes` already. A last line an earlier run left without
    // its line end (a crash, a full disk) is ended first, so that every
    // message starts a line. False when it cannot be opened.
    bool open(const std::string& path, std::int64_t limitBytes);
    // Text written at the top of every file that replaces a full one.
    void setPreamble(std::string text);
    // Points standard output at the file, and at each file that replaces it,
    // so that what is printed there is bounded too. False when no file is open.
    bool carryStandardOutput();

    // A message is written whole into one file: the start records, logged as
    // one message, stand together in the file they begin.
    void send(google::LogSeverity severity, const char* fullFilename, const char* baseFilename, int line,
              const google::LogMessageTime& time, const char* message, size_t messageLength) override;

    // "log.txt" -> "log.1.txt": sorted by name it comes before the file it
    // preceded, so "the last file of the folder" stays the current one.
    static std::string predecessorPath(const std::string& path);

private:
    void rotateLocked();
    void openLocked();
    // The file's size on disk, not a count of this sink's writes: standard
    // output, and another run of the program, append to it too.
    std::int64_t sizeLocked() const;

    std::mutex m_mutex;  // guards everything below; glog calls sinks from any thread
    int m_fd = -1;
    std::string m_path;
    std::int64_t m_limit = 0;
    std::string m_preamble;
    bool m_standardOutput = false;
};
