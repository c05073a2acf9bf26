// What the POSIX walks (listings and sizes, the tree copy, the removal) and the file copy share
// about open files and folders: an owned descriptor, and the names a folder lists that are no
// entries.
#pragma once

#include <cerrno>

#include <unistd.h>

namespace Tavrin::Voxmere::Foundation::detail::posixwalk {

/// A descriptor that is closed when it goes, unless it was released.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const noexcept { return m_fd; }
    bool open() const noexcept { return m_fd >= 0; }
    /// Hands the descriptor on: it is no longer closed here.
    int release() noexcept {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    /// Closes the descriptor held, if any, and holds `fd` instead.
    void reset(int fd = -1) noexcept {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    /// Closes the descriptor and tells whether the close reported an error (0 or errno).
    int close() noexcept {
        const int fd = release();
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            return errno;
        return 0;
    }

private:
    int m_fd;
};

/// "." or "..": listed by every folder, never an entry of it.
inline bool isDotOrDotDot(const char* name) noexcept {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace Tavrin::Voxmere::Foundation::detail::posixwalk
