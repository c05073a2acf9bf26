// The file copy on POSIX, between open folders.
//
// The source is opened without blocking (a FIFO with no writer would block an ordinary open
// for ever) and copied only when it is a regular file. The data moves with copy_file_range,
// then sendfile, then read and write, each tried when the one before is not available for
// the pair of files, always until the read position reaches the end of file. A new
// destination is created exclusively and removed again when the copy fails; an existing one
// is replaced by renaming a finished hidden file over it.
#include "internal/FileCopy.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

/// What one copy call asks for at most; the calls go on until the end of file.
constexpr std::size_t kChunk = std::size_t(1) << 30;
constexpr std::size_t kBufferSize = 128 * 1024;
/// Links followed at most when an overwritten destination is a link.
constexpr int kMaxLinks = 40;
/// The permission bits a copy keeps (set-user and set-group identity are not carried over).
constexpr mode_t kKeptBits = 01777;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Descriptor() { reset(); }
    int get() const noexcept { return m_fd; }
    int release() noexcept {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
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

bool noFastPath(int error) noexcept {
    return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP ||
           error == ENOTSUP || error == EPERM || error == EBADF;
}

/// Whether a call on `in` asked to wait: `in` is then made to block and the call is repeated.
bool madeBlocking(int in, int error) noexcept {
    if (error != EAGAIN && error != EWOULDBLOCK)
        return false;
    const int flags = ::fcntl(in, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0 &&
           ::fcntl(in, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

/// Copies from the read position of `in` (opened without blocking) to its end of file; 0 or
/// errno.
int copyData(int in, int out, off_t size, unsigned long long& copied) {
    // Files that report no size (those of /proc, for instance) still have data to read.
    bool tryRange = size > 0;
    bool trySend = size > 0;
    while (tryRange) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
        if (n > 0) {
            copied += static_cast<unsigned long long>(n);
            continue;
        }
        if (n == 0)
            return 0;
        if (errno == EINTR || madeBlocking(in, errno))
            continue;
        if (!noFastPath(errno))
            return errno;
        tryRange = false;
    }
    while (trySend) {
        const ssize_t n = ::sendfile(out, in, nullptr, kChunk);
        if (n > 0) {
            copied += static_cast<unsigned long long>(n);
            continue;
        }
        if (n == 0)
            return 0;
        if (errno == EINTR || madeBlocking(in, errno))
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        trySend = false;
    }
    std::string buffer(kBufferSize, '\0');
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR || madeBlocking(in, errno))
                continue;
            return errno;
        }
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(n)) {
            const ssize_t w =
                ::write(out, buffer.data() + done, static_cast<std::size_t>(n) - done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += static_cast<std::size_t>(w);
        }
        copied += static_cast<unsigned long long>(n);
    }
}

/// Copies the data of `in` into `out`, then the source's bits (when `setMode`) and times, and
/// closes `out` with its error checked; 0 or errno.
int fillAndClose(int in, Descriptor& out, const struct stat& source, bool setMode,
                 unsigned long long& copied) {
    if (const int error = copyData(in, out.get(), source.st_size, copied))
        return error;
    // Bits and times are kept where the file system can hold them; where it cannot (a FAT
    // volume, for instance) the data still counts as copied.
    if (setMode)
        (void)::fchmod(out.get(), source.st_mode & kKeptBits);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    (void)::futimens(out.get(), times);
    return out.close();
}

/// Where an existing destination really is: the folder (`owned` when it had to be opened)
/// and the name in it, after following links.
struct Place {
    int folder;
    std::string name;
    Descriptor owned;
};

/// Makes `place` name an entry directly in its folder: a name that is a path ("a/b/c", as the
/// copy by path gives) opens its folder part ("a/b").
int splitPlace(Place& place) {
    const std::size_t slash = place.name.rfind('/');
    if (slash == std::string::npos)
        return 0;
    const std::string folderPart = place.name.substr(0, slash == 0 ? 1 : slash);
    Descriptor folder(
        ::openat(place.folder, folderPart.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_PATH));
    if (folder.get() < 0)
        return errno;
    place.name.erase(0, slash + 1);
    place.owned = std::move(folder);
    place.folder = place.owned.get();
    return place.name.empty() ? EISDIR : 0;
}

/// Follows `place` while it names a link. 0 or errno; `st` then describes what is there
/// (st_mode 0 when nothing is). A link that leads to nothing is ENOENT: a copy never writes
/// through it, as it would create a file wherever the link points.
int followLinks(Place& place, struct stat& st) {
    for (int hop = 0;; ++hop) {
        if (::fstatat(place.folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || hop > 0)
                return errno;
            st.st_mode = 0; // gone since it was found: the copy creates it
            return 0;
        }
        if (!S_ISLNK(st.st_mode))
            return 0;
        if (hop == kMaxLinks)
            return ELOOP;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t length =
            ::readlinkat(place.folder, place.name.c_str(), target.data(), target.size());
        if (length < 0)
            return errno;
        target.resize(static_cast<std::size_t>(length));
        if (target.empty())
            return ENOENT;
        // A relative target is relative to the folder holding the link.
        place.name = std::move(target);
        if (const int error = splitPlace(place))
            return error;
        if (place.name == "." || place.name == "..")
            return EISDIR; // the link leads to a folder
    }
}

/// A fresh hidden name beside the destination.
std::string temporaryName(const std::string& beside) {
    static std::atomic<unsigned long> s_counter{0};
    char text[64];
    std::snprintf(text, sizeof text, ".%.16s.vxcopy-%ld-%lu", beside.c_str(),
                  static_cast<long>(::getpid()), s_counter.fetch_add(1) + 1);
    return text;
}

/// Replaces the existing file at (`targetFolder`, `targetName`) with a copy of `in`.
CopyOutcome replaceWithCopy(int in, const struct stat& source, int targetFolder,
                            const char* targetName, TargetLink links, int& error,
                            unsigned long long& copied) {
    Place place{targetFolder, targetName, Descriptor()};
    if ((error = splitPlace(place)) != 0)
        return CopyOutcome::failed;
    struct stat existing;
    if (links != TargetLink::follow) {
        if (::fstatat(place.folder, place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
            existing.st_mode = 0;
        if (links == TargetLink::refuse && S_ISLNK(existing.st_mode)) {
            error = ELOOP; // never written through, never replaced
            return CopyOutcome::failed;
        }
    } else if ((error = followLinks(place, existing)) != 0) {
        return CopyOutcome::failed;
    }
    const bool replaceLink = links == TargetLink::replace;
    if (existing.st_mode != 0) {
        if (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino) {
            error = EEXIST;
            return CopyOutcome::sameFile;
        }
        if (S_ISDIR(existing.st_mode)) {
            error = EISDIR;
            return CopyOutcome::failed;
        }
        if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
            error = EINVAL; // a FIFO, socket or device is never replaced by a file
            return CopyOutcome::failed;
        }
        // A file that may not be written is not replaced by a copy either (a move replaces it,
        // as a rename does).
        if (!replaceLink && S_ISREG(existing.st_mode) &&
            ::faccessat(place.folder, place.name.c_str(), W_OK, AT_EACCESS) != 0) {
            error = errno;
            return CopyOutcome::failed;
        }
    }
    std::string hidden;
    Descriptor out;
    for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
        hidden = temporaryName(place.name);
        out.reset(::openat(place.folder, hidden.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (out.get() < 0 && errno != EEXIST) {
            error = errno;
            return CopyOutcome::failed;
        }
    }
    if (out.get() < 0) {
        error = EEXIST;
        return CopyOutcome::failed;
    }
    error = fillAndClose(in, out, source, true, copied);
    if (error == 0 &&
        ::renameat(place.folder, hidden.c_str(), place.folder, place.name.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(place.folder, hidden.c_str(), 0);
        return CopyOutcome::failed;
    }
    return CopyOutcome::copied;
}

} // namespace

namespace posixcopy {

CopyOutcome copyFileAt(int sourceFolder, const char* sourceName, int targetFolder,
                       const char* targetName, bool overwrite, int& error,
                       unsigned long long* copiedBytes, TargetLink links) {
    error = 0;
    unsigned long long copied = 0;
    Descriptor in(::openat(sourceFolder, sourceName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.get() < 0) {
        error = errno;
        return error == ENOENT ? CopyOutcome::missing : CopyOutcome::failed;
    }
    struct stat source;
    if (::fstat(in.get(), &source) != 0) {
        error = errno;
        return CopyOutcome::failed;
    }
    if (!S_ISREG(source.st_mode)) {
        error = S_ISDIR(source.st_mode) ? EISDIR : EINVAL;
        return CopyOutcome::notRegular;
    }
    // The source stays open without blocking only as long as nothing asks it to wait: local
    // file systems never do for a regular file, and where one does (EAGAIN), copyData makes
    // its reads block as usual. That saves a system call per file.

    CopyOutcome outcome = CopyOutcome::copied;
    Descriptor out(::openat(targetFolder, targetName,
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                            source.st_mode & 0777));
    if (out.get() >= 0) {
        if ((error = fillAndClose(in.get(), out, source, false, copied)) != 0) {
            ::unlinkat(targetFolder, targetName, 0); // created by this copy: never left partial
            outcome = CopyOutcome::failed;
        }
    } else if (errno != EEXIST) {
        error = errno;
        outcome = CopyOutcome::failed;
    } else if (!overwrite) {
        error = EEXIST;
        outcome = CopyOutcome::exists;
    } else {
        outcome = replaceWithCopy(in.get(), source, targetFolder, targetName, links, error, copied);
    }
    if (copiedBytes)
        *copiedBytes += copied;
    return outcome;
}

} // namespace posixcopy

CopyOutcome copyOneFile(const boost::filesystem::path& from, const boost::filesystem::path& to,
                        bool overwrite, boost::system::error_code& ec, TargetLink links) {
    int error = 0;
    const CopyOutcome outcome = posixcopy::copyFileAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                                                      overwrite, error, nullptr, links);
    if (outcome == CopyOutcome::copied)
        ec.clear();
    else
        ec.assign(error != 0 ? error : EIO, boost::system::system_category());
    return outcome;
}

} // namespace Tavrin::Voxmere::Foundation::detail
