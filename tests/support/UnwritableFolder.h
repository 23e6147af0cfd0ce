#pragma once
// A fresh folder in which no file can be made, also by root (whom file modes
// do not stop): made immutable (chattr +i) when the test runs as root, left
// without write permission otherwise. made() is false where neither holds (a
// file system without the attribute, no right to set it). It lies in the
// temporary folder, so that one left locked by a test that died blocks no
// later run; it is unlocked and removed when it goes.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace test_support {

class UnwritableFolder {
public:
    UnwritableFolder()
    {
        std::string pattern = QFile::encodeName(QDir::tempPath()).toStdString() + "/unwritable.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        m_path = pattern;
        lock(true);
        // Made only when a file really cannot be created in it.
        const std::string probe = m_path + "/probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        m_made = fd < 0;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
        }
    }
    ~UnwritableFolder()
    {
        if (m_path.empty())
            return;
        lock(false);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool made() const { return m_made; }
    const std::string& path() const { return m_path; }

private:
    void lock(bool locked)
    {
        if (::geteuid() == 0)
            QProcess::execute(QStringLiteral("chattr"), {locked ? QStringLiteral("+i") : QStringLiteral("-i"),
                                                         QFile::decodeName(m_path.c_str())});
        else
            ::chmod(m_path.c_str(), locked ? 0555 : 0755);
    }

    std::string m_path;
    bool m_made = false;
};

}  // namespace test_support
