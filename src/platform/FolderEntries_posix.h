// What the POSIX walks (listings and sizes, the tree copy, the removal, the streaming walker)
// and the file copy share about open files and folders: an owned descriptor, the names a folder
// lists that are no entries, and the one directory reader.
//
// The reader. On Linux it asks getdents64 for a buffer of entries at a time (a read the system
// interrupts is asked again); elsewhere, or where VX_FOLDER_READ_WITH_READDIR is defined, it
// reads the whole folder through readdir on a stream of a copy of the descriptor, so that the
// caller's descriptor stays its own. Either way it gives each entry's name, its length, its
// d_type and its inode number, "." and ".." left out, in the order the folder lists them.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(__linux__) && !defined(VX_FOLDER_READ_WITH_READDIR)
#define VX_FOLDER_READ_WITH_GETDENTS 1
#endif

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

/// One entry as the folder lists it; `name` stays valid only during the call that gives it.
struct ListedEntry {
    const char* name;   ///< NUL-terminated
    std::size_t size;   ///< of the name, in bytes
    unsigned char type; ///< DT_*; DT_UNKNOWN where the file system does not tell
    ino_t inode;
};

/// Reads the entries of open folders. Holds its read buffer (made at the first read, never
/// per thread: a thread's own storage with a destructor would end the process where memory
/// runs out), so one reader serves a whole walk, one folder at a time.
class FolderReader {
public:
    /// Bytes asked for per read.
    static constexpr std::size_t kChunk = 64 * 1024;

    /// Reads the next entries of the open folder `fd` and gives each to `onEntry(const
    /// ListedEntry&)`; `end` turns true when the folder has no more. 0, or the errno of a read
    /// that failed after the entries given (then `end` is true too). With readdir the whole
    /// folder is one batch.
    template <class OnEntry> int readSome(int fd, OnEntry&& onEntry, bool& end) {
        end = false;
#if VX_FOLDER_READ_WITH_GETDENTS
        if (!m_buffer)
            m_buffer.reset(new char[kChunk]);
        for (;;) {
            const ssize_t got = ::getdents64(fd, m_buffer.get(), kChunk);
            if (got > 0) {
                for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
                    const auto* raw = reinterpret_cast<const struct dirent64*>(m_buffer.get() + at);
                    at += raw->d_reclen;
                    if (!isDotOrDotDot(raw->d_name))
                        onEntry(ListedEntry{raw->d_name, std::strlen(raw->d_name), raw->d_type,
                                            static_cast<ino_t>(raw->d_ino)});
                }
                return 0;
            }
            if (got < 0 && errno == EINTR)
                continue;
            end = true;
            return got < 0 ? errno : 0;
        }
#else
        end = true;
        const int copy = ::dup(fd);
        DIR* const stream = copy < 0 ? nullptr : ::fdopendir(copy);
        if (!stream) {
            const int error = errno;
            if (copy >= 0)
                ::close(copy);
            return error;
        }
        int error = 0;
        for (;;) {
            errno = 0;
            const struct dirent* raw = ::readdir(stream);
            if (!raw) {
                error = errno;
                break;
            }
            if (!isDotOrDotDot(raw->d_name))
                onEntry(ListedEntry{raw->d_name, std::strlen(raw->d_name), raw->d_type,
                                    static_cast<ino_t>(raw->d_ino)});
        }
        ::closedir(stream);
        return error;
#endif
    }

    /// Reads every entry of the open folder `fd` (see readSome); 0 or the errno of a read that
    /// failed after the entries given.
    template <class OnEntry> int readAll(int fd, OnEntry&& onEntry) {
        bool end = false;
        int error = 0;
        while (!end)
            error = readSome(fd, onEntry, end);
        return error;
    }

private:
    std::unique_ptr<char[]> m_buffer;
};

} // namespace Tavrin::Voxmere::Foundation::detail::posixwalk
