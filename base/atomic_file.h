#pragma once
// Replacing a file without ever leaving a half-written one in its place.

#include <cstddef>
#include <string>

namespace tarsin {

// A new file beside `path` that takes its place only when committed. Write it
// through fd() or by its name (temporaryPath(), e.g. for a library that opens
// files itself), then commit(). Destroyed uncommitted, the new file is removed
// and any earlier file at `path` is left untouched. The file gets the usual
// 0666 & ~umask mode.
class ReplacementFile {
public:
    explicit ReplacementFile(const std::string& path);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // False when no new file could be made: no folder, no permission, or
    // `path` names something other than a regular file (a device, a folder),
    // which a rename would replace rather than write into.
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const std::string& temporaryPath() const { return m_temporary; }

    // Flushes the new file to disk and renames it over `path`. False (and the
    // new file removed) when a step fails.
    bool commit();

private:
    std::string m_path;
    std::string m_temporary;
    int m_fd = -1;
};

// Writes `content` to a new file beside `path`, flushes it to disk and renames
// it over `path`. Returns false, removes the new file and leaves any earlier
// file at `path` untouched when a step fails (no space, no permission, a
// directory in the way, ...).
bool writeFileAtomically(const std::string& path, const std::string& content);

// Writes all `size` bytes to `fd`, going on after an interrupted write;
// false on any other error.
bool writeAll(int fd, const char* data, size_t size);

}  // namespace tarsin
