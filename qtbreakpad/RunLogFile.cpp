#include "qtbreakpad/RunLogFile.h"
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Moves `path` to `previous`. A file much larger than `keepBytes` (left by
// runs before the limit existed, or by a crash) keeps only its last
// `keepBytes`, from the first whole line on: the predecessor is bounded too.
void setAside(const std::string& path, const std::string& previous, std::int64_t keepBytes)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return;
    if (st.st_size <= 2 * keepBytes) {
        ::rename(path.c_str(), previous.c_str());
        return;
    }
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    std::string tail(static_cast<size_t>(keepBytes), '\0');
    ssize_t got = 0;
    while (got < keepBytes) {
        const ssize_t n = ::pread(in, &tail[got], tail.size() - got, st.st_size - keepBytes + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(in);
    tail.resize(static_cast<size_t>(got));
    const size_t lineEnd = tail.find('\n');
    if (lineEnd != std::string::npos)
        tail.erase(0, lineEnd + 1);

    // Written beside and renamed: an older predecessor stays whole until then.
    const std::string temporary = previous + ".tmp";
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        return;
    const bool written = tarsin::writeAll(out, tail.data(), tail.size());
    ::close(out);
    if (written && ::rename(temporary.c_str(), previous.c_str()) == 0)
        ::unlink(path.c_str());
    else
        ::unlink(temporary.c_str());
}

// Whether the file at `path` ends with a line end; an empty file, or one that
// cannot be read, counts as ending one.
bool endsWithLineEnd(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct stat st {};
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)
        last = '\n';
    ::close(fd);
    return last == '\n';
}

}  // namespace

std::string RunLogFile::predecessorPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path + ".1";
    return path.substr(0, dot) + ".1" + path.substr(dot);
}

bool RunLogFile::open(const std::string& path, std::int64_t limitBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_path = path;
    m_limit = limitBytes;
    m_preamble.clear();
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0 && st.st_size > m_limit)
        setAside(m_path, predecessorPath(m_path), m_limit);
    openLocked();
    if (m_fd >= 0 && !endsWithLineEnd(m_path))
        tarsin::writeAll(m_fd, "\n", 1);
    return m_fd >= 0;
}

void RunLogFile::setPreamble(std::string text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_preamble = std::move(text);
}

bool RunLogFile::carryStandardOutput()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_standardOutput = true;
    return m_fd >= 0 && ::dup2(m_fd, STDOUT_FILENO) >= 0;
}

void RunLogFile::send(google::LogSeverity severity, const char* /*fullFilename*/, const char* baseFilename, int line,
                      const google::LogMessageTime& time, const char* message, size_t messageLength)
{
    // The same line glog writes into its own log files.
    std::string text = ToString(severity, baseFilename, line, time, message, messageLength);
    text += '\n';
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0)
        return;
    const std::int64_t size = sizeLocked();
    if (size > 0 && size + static_cast<std::int64_t>(text.size()) > m_limit)
        rotateLocked();
    // Unbuffered: a crash loses no line, and the reporter reads what is there.
    if (m_fd >= 0)
        tarsin::writeAll(m_fd, text.data(), text.size());
}

void RunLogFile::rotateLocked()
{
    ::close(m_fd);
    m_fd = -1;
    setAside(m_path, predecessorPath(m_path), m_limit);
    openLocked();
    // Could not be set aside (a read-only folder, say): start the file
    // afresh rather than let it grow, or try again on every line; a file
    // that cannot even be emptied is given up.
    if (m_fd >= 0 && sizeLocked() > 0 && ::ftruncate(m_fd, 0) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd >= 0 && !m_preamble.empty())
        tarsin::writeAll(m_fd, m_preamble.data(), m_preamble.size());
}

void RunLogFile::openLocked()
{
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (m_fd >= 0 && m_standardOutput)
        ::dup2(m_fd, STDOUT_FILENO);
}

std::int64_t RunLogFile::sizeLocked() const
{
    struct stat st {};
    return ::fstat(m_fd, &st) == 0 ? st.st_size : 0;
}
