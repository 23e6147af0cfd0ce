#include "base/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarsin {

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

ReplacementFile::ReplacementFile(const std::string& path) : m_path(path)
{
    if (path.empty())
        return;
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return;

    // The temporary name stays in the target's folder so that the rename is
    // atomic; O_EXCL keeps us from reusing someone else's file.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_temporary = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        m_temporary.clear();
}

ReplacementFile::~ReplacementFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temporary.c_str());
    }
}

bool ReplacementFile::commit()
{
    if (m_fd < 0)
        return false;
    // fsync reaches the data written through any descriptor of this file.
    bool ok = ::fsync(m_fd) == 0;
    ok = (::close(m_fd) == 0) && ok;
    m_fd = -1;
    ok = ok && ::rename(m_temporary.c_str(), m_path.c_str()) == 0;
    if (!ok)
        ::unlink(m_temporary.c_str());
    return ok;
}

bool writeFileAtomically(const std::string& path, const std::string& content)
{
    ReplacementFile file(path);
    return file.isOpen() && writeAll(file.fd(), content.data(), content.size()) && file.commit();
}

}  // namespace tarsin
