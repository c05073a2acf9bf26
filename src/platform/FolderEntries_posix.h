// What the POSIX walks (listings and sizes, the tree copy, the removal) share about open
// folders: an owned descriptor, and the names a folder lists that are no entries.
#pragma once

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
    void reset() noexcept {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

/// "." or "..": listed by every folder, never an entry of it.
inline bool isDotOrDotDot(const char* name) noexcept {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace Tavrin::Voxmere::Foundation::detail::posixwalk
