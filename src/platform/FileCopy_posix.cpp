// The file copy on POSIX, between open folders.
//
// The source is opened without blocking (a FIFO with no writer would block an ordinary open
// for ever) and copied only when it is a regular file. The data moves with copy_file_range,
// then sendfile, then read and write, each tried when the one before is not available for
// the pair of files, always until the read position reaches the end of file. A source with
// holes keeps them: it is cloned (FICLONE) where the file system can, else only its data
// ranges (SEEK_DATA, SEEK_HOLE) are written, as cp does.
//
// A new destination is written as an unnamed file in its folder (O_TMPFILE) and given its
// name only when complete (linkat, which also refuses a name that appeared meanwhile), so
// that a copy that fails or is killed leaves nothing; where the file system has no unnamed
// files it is created under its name and removed again when the copy fails.
//
// An existing destination is replaced by renaming a finished hidden file (unnamed until it is
// complete, where it can be) over it, after the hidden file took the old one's owner, group
// and extended attributes (POSIX ACLs among them); the permission bits come from the source.
// Where that replacement cannot keep what the file is, or cannot be made, the copy overwrites
// the file in place instead, after reserving room for all of its data (fallocate), so that a
// full disk still fails before the first old byte changes: a file with other hard links, a
// folder that takes no new entry, an owner that cannot be given, a file system that refuses
// the rename.
//
// On other POSIX systems (HostCalls_posix.h) the data moves with read and write, holes are
// kept through SEEK_DATA and SEEK_HOLE where the system has them, a new destination is created
// under its name, a replacement takes the old file's owner and group only (the extended
// attributes are read through Linux's calls), and room is reserved with posix_fallocate
// where the system has it.
#include "FileCopy_posix.h"
#include "FolderEntries_posix.h"
#include "HostCalls_posix.h"
#include "internal/ErrorCodes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if VX_LINUX_CALLS
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/xattr.h>
#endif

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

/// What one copy call asks for at most; the calls go on until the end of file.
constexpr std::size_t kChunk = std::size_t(1) << 30;
constexpr std::size_t kBufferSize = 128 * 1024;
/// Links followed at most when an overwritten destination is a link.
constexpr int kMaxLinks = 40;
/// The permission bits a copy keeps (set-user and set-group identity are not carried over).
constexpr mode_t kKeptBits = 01777;

using posixwalk::Descriptor;

/// How the folder part of a destination is opened: only to name entries in it, which needs
/// no read permission, where the system can.
#if VX_LINUX_CALLS
constexpr int kFolderOnly = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_PATH;
#elif defined(O_SEARCH)
constexpr int kFolderOnly = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderOnly = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// --- Linux's fast paths: elsewhere each fails as a kernel without it does -------------------

/// copy_file_range from `in` to `out` (at the offsets given, else at the read and write
/// positions); -1 with ENOSYS where the system has no such call.
ssize_t copyFileRange(int in, off_t* inAt, int out, off_t* outAt, std::size_t size) {
#if VX_LINUX_CALLS
    return ::copy_file_range(in, inAt, out, outAt, size, 0);
#else
    (void)in, (void)inAt, (void)out, (void)outAt, (void)size;
    errno = ENOSYS;
    return -1;
#endif
}

/// sendfile from the read position of `in` to `out`; -1 with ENOSYS where the system has no
/// sendfile between files.
ssize_t sendFile(int out, int in, std::size_t size) {
#if VX_LINUX_CALLS
    return ::sendfile(out, in, nullptr, size);
#else
    (void)out, (void)in, (void)size;
    errno = ENOSYS;
    return -1;
#endif
}

/// The reason in errno.
std::error_code lastErrno() noexcept {
    return systemError(errno);
}

/// Makes the empty `out` a clone of `in` (FICLONE): true when done.
bool cloneFile(int out, int in) {
#if VX_LINUX_CALLS
    return ::ioctl(out, FICLONE, in) == 0;
#else
    (void)out, (void)in;
    return false;
#endif
}

/// The last access and last write times of `st`, as futimens takes them.
void timesOf(const struct stat& st, struct timespec (&times)[2]) {
#if defined(__APPLE__)
    times[0] = st.st_atimespec;
    times[1] = st.st_mtimespec;
#else
    times[0] = st.st_atim;
    times[1] = st.st_mtim;
#endif
}

/// Reserves room for the first `size` bytes of the file `fd`, whose size is `currentSize`:
/// no error, or the one that tells there is no room. A file system (or system) that cannot
/// reserve room gives no error either. Where the reservation grows the file (posix_fallocate), a
/// failed one gives it its size back; the overwrite cuts the file at the end of its data anyway.
std::error_code reserveRoom(int fd, off_t size, off_t currentSize) {
    if (size <= 0)
        return {};
#if VX_LINUX_CALLS
    (void)currentSize;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return {};
    const int error = errno;
#elif defined(_POSIX_ADVISORY_INFO) && _POSIX_ADVISORY_INFO > 0
    const int error = ::posix_fallocate(fd, 0, size);
    if (error == 0)
        return {};
    struct stat now;
    if (::fstat(fd, &now) == 0 && now.st_size > currentSize)
        (void)::ftruncate(fd, currentSize);
#else
    (void)fd, (void)currentSize;
    const int error = EOPNOTSUPP;
#endif
    if (error == EOPNOTSUPP || error == ENOSYS || error == EINVAL)
        return {};
    return systemError(error);
}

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

/// Copies from the read position of `in` (opened without blocking) to its end of file; the
/// reason when that fails.
std::error_code copyData(int in, int out, off_t size, unsigned long long& copied) {
    // Files that report no size (those of /proc, for instance) still have data to read.
    bool tryRange = size > 0;
    bool trySend = size > 0;
    while (tryRange) {
        const ssize_t n = copyFileRange(in, nullptr, out, nullptr, kChunk);
        if (n > 0) {
            copied += static_cast<unsigned long long>(n);
            continue;
        }
        if (n == 0)
            return {};
        if (errno == EINTR || madeBlocking(in, errno))
            continue;
        if (!noFastPath(errno))
            return lastErrno();
        tryRange = false;
    }
    while (trySend) {
        const ssize_t n = sendFile(out, in, kChunk);
        if (n > 0) {
            copied += static_cast<unsigned long long>(n);
            continue;
        }
        if (n == 0)
            return {};
        if (errno == EINTR || madeBlocking(in, errno))
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return lastErrno();
        trySend = false;
    }
    std::string buffer(kBufferSize, '\0');
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return {};
        if (n < 0) {
            if (errno == EINTR || madeBlocking(in, errno))
                continue;
            return lastErrno();
        }
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(n)) {
            const ssize_t w =
                ::write(out, buffer.data() + done, static_cast<std::size_t>(n) - done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return lastErrno();
            }
            done += static_cast<std::size_t>(w);
        }
        copied += static_cast<unsigned long long>(n);
    }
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
std::error_code splitPlace(Place& place) {
    const std::size_t slash = place.name.rfind('/');
    if (slash == std::string::npos)
        return {};
    const std::string folderPart = place.name.substr(0, slash == 0 ? 1 : slash);
    Descriptor folder(::openat(place.folder, folderPart.c_str(), kFolderOnly));
    if (folder.get() < 0)
        return lastErrno();
    place.name.erase(0, slash + 1);
    place.owned = std::move(folder);
    place.folder = place.owned.get();
    return place.name.empty() ? systemError(EISDIR) : std::error_code();
}

/// Follows `place` while it names a link: the reason when that fails; `st` then describes what is
/// there (st_mode 0 when nothing is). A link that leads to nothing is ENOENT: a copy never writes
/// through it, as it would create a file wherever the link points.
std::error_code followLinks(Place& place, struct stat& st) {
    for (int hop = 0;; ++hop) {
        if (::fstatat(place.folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || hop > 0)
                return lastErrno();
            st.st_mode = 0; // gone since it was found: the copy creates it
            return {};
        }
        if (!S_ISLNK(st.st_mode))
            return {};
        if (hop == kMaxLinks)
            return systemError(ELOOP);
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t length =
            ::readlinkat(place.folder, place.name.c_str(), target.data(), target.size());
        if (length < 0)
            return lastErrno();
        target.resize(static_cast<std::size_t>(length));
        if (target.empty())
            return systemError(ENOENT);
        // A relative target is relative to the folder holding the link.
        place.name = std::move(target);
        if (const std::error_code error = splitPlace(place))
            return error;
        if (place.name == "." || place.name == "..")
            return systemError(EISDIR); // the link leads to a folder
    }
}

// --- Data: holes kept -----------------------------------------------------------------------

/// Whether `st` has fewer blocks than its size needs: a file with holes, as cp judges it.
bool hasHoles(const struct stat& st) noexcept {
    return st.st_size > 0 && static_cast<off_t>(st.st_blocks) * 512 < st.st_size;
}

/// Copies [at, end) of `in` to the same offsets of `out`; the reason when that fails. `at` moves to
/// where the copy came; `ended` is set when the source ends before `end`.
std::error_code copyRange(int in, int out, off_t& at, off_t end, bool& ended,
                          unsigned long long& copied) {
    off_t& from = at;
    off_t to = at;
    bool tryRange = true;
    std::string buffer;
    while (from < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - from, kChunk));
        ssize_t n;
        if (tryRange) {
            n = copyFileRange(in, &from, out, &to, want);
            if (n < 0 && noFastPath(errno)) {
                tryRange = false;
                continue;
            }
        } else {
            if (buffer.empty())
                buffer.resize(kBufferSize);
            n = ::pread(in, buffer.data(), std::min(want, buffer.size()), from);
            if (n > 0) {
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::pwrite(out, buffer.data() + done,
                                               static_cast<std::size_t>(n - done), to + done);
                    if (w < 0) {
                        if (errno == EINTR)
                            continue;
                        return lastErrno();
                    }
                    done += w;
                }
                from += n;
                to += n;
            }
        }
        if (n == 0) {
            ended = true;
            return {};
        }
        if (n < 0) {
            if (errno == EINTR || madeBlocking(in, errno))
                continue;
            return lastErrno();
        }
        copied += static_cast<unsigned long long>(n);
    }
    return {};
}

/// Copies a source with holes into the new, empty `out`, writing only its data: the holes
/// stay holes (a clone where the file system has one, else the data ranges that SEEK_DATA and
/// SEEK_HOLE give); the reason when that fails. `unsupported` when the source cannot tell its
/// data ranges, and then nothing was written.
std::error_code copyHoles(int in, int out, unsigned long long& copied, bool& unsupported) {
    if (cloneFile(out, in)) {
        struct stat st;
        if (::fstat(out, &st) == 0)
            copied += static_cast<unsigned long long>(st.st_size);
        return {};
    }
#if !defined(SEEK_DATA) || !defined(SEEK_HOLE)
    unsupported = true; // no data ranges to be asked for on this system
    return {};
#else
    for (off_t at = 0;;) {
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole up to the end
            if (at == 0 && (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP)) {
                unsupported = true;
                return {};
            }
            return lastErrno();
        }
        const off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            return lastErrno();
        bool ended = false;
        at = data;
        if (const std::error_code error = copyRange(in, out, at, hole, ended, copied))
            return error;
        if (ended) // cut short, or a file that ends before its size (/sys)
            return ::ftruncate(out, at) == 0 ? std::error_code() : lastErrno();
    }
    // The size the source has now, the hole at its end included.
    struct stat st;
    if (::fstat(in, &st) != 0)
        return lastErrno();
    return ::ftruncate(out, st.st_size) == 0 ? std::error_code() : lastErrno();
#endif
}

/// Fills the new, empty `out` with the data of `in` (read from its start); the reason when
/// that fails.
std::error_code fillNew(int in, int out, const struct stat& source, unsigned long long& copied) {
    if (hasHoles(source)) {
        bool unsupported = false;
        const std::error_code error = copyHoles(in, out, copied, unsupported);
        if (!unsupported)
            return error;
        if (::lseek(in, 0, SEEK_SET) != 0)
            return lastErrno();
    }
    return copyData(in, out, source.st_size, copied);
}

/// The source's bits (when `setMode`) and times on `out`, kept where the file system can hold
/// them; where it cannot (a FAT volume, for instance) the data still counts as copied.
void finish(int out, const struct stat& source, bool setMode) {
    if (setMode)
        (void)::fchmod(out, source.st_mode & kKeptBits);
    struct timespec times[2];
    timesOf(source, times);
    (void)::futimens(out, times);
}

// --- Unnamed files: a kill leaves nothing ----------------------------------------------------

#if VX_LINUX_CALLS
/// Whether this process can name an unnamed file through /proc (needed where linkat with
/// AT_EMPTY_PATH is not allowed).
bool procNames() {
    static const bool s_proc = ::access("/proc/self/fd", X_OK) == 0;
    return s_proc;
}
#endif

/// A new file without a name in `folder` (O_TMPFILE), or -1 with errno. EOPNOTSUPP when the
/// file system (or the kernel, or the system) has none.
int openUnnamed(int folder, mode_t mode) {
#if VX_LINUX_CALLS
    if (!procNames()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0 && (errno == EISDIR || errno == EINVAL || errno == ENOTSUP))
        errno = EOPNOTSUPP; // a kernel that predates O_TMPFILE reads it as O_DIRECTORY
    return fd;
#else
    (void)folder, (void)mode;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

/// Gives the unnamed file `fd` the name `name` in `folder`; EEXIST when the name exists.
std::error_code nameUnnamed(int fd, int folder, const char* name) {
#if !VX_LINUX_CALLS
    (void)fd, (void)folder, (void)name;
    return systemError(EOPNOTSUPP); // no unnamed files are ever made here
#else
    // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH (ENOENT without it); /proc works for anyone.
    static std::atomic<bool> s_emptyPath{true};
    if (s_emptyPath.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0)
            return {};
        if (errno != ENOENT)
            return lastErrno();
        s_emptyPath.store(false, std::memory_order_relaxed);
    }
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, path, folder, name, AT_SYMLINK_FOLLOW) == 0 ? std::error_code()
                                                                          : lastErrno();
#endif
}

/// A fresh hidden name beside the destination.
std::string temporaryName(const std::string& beside) {
    static std::atomic<unsigned long> s_counter{0};
    char text[64];
    std::snprintf(text, sizeof text, ".%.16s.vxcopy-%ld-%lu", beside.c_str(),
                  static_cast<long>(::getpid()), s_counter.fetch_add(1) + 1);
    return text;
}

/// The new file of a copy in `folder`: unnamed until it is complete where the file system
/// allows, else under a hidden name (`hidden`) or, for a new destination, its own name.
struct NewFile {
    Descriptor fd;
    std::string hidden; ///< the hidden name it has, if any
    bool unnamed = false;
};

/// Creates the hidden file of a replacement in `folder`: unnamed, or named beside `beside`.
std::error_code createHidden(int folder, const std::string& beside, NewFile& file) {
    file.fd.reset(openUnnamed(folder, 0600));
    if (file.fd.get() >= 0) {
        file.unnamed = true;
        return {};
    }
    if (errno != EOPNOTSUPP)
        return lastErrno();
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.hidden = temporaryName(beside);
        file.fd.reset(::openat(folder, file.hidden.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.fd.get() >= 0)
            return {};
        if (errno != EEXIST)
            return lastErrno();
    }
    file.hidden.clear();
    return systemError(EEXIST);
}

/// Gives the complete unnamed hidden file a hidden name (it needs one to replace anything).
std::error_code nameHidden(int folder, const std::string& beside, NewFile& file) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(beside);
        const std::error_code error = nameUnnamed(file.fd.get(), folder, name.c_str());
        if (!error) {
            file.hidden = name;
            return {};
        }
        if (error != std::errc::file_exists)
            return error;
    }
    return systemError(EEXIST);
}

// --- Identity: what an overwrite keeps of the file it replaces -------------------------------

/// Gives the hidden file `out` the owner, group and extended attributes (POSIX ACLs among
/// them; on Linux only) of the existing file `name` in `folder`, described by `existing`.
/// False when one of them cannot be given: the replacement would then change the file's
/// identity.
bool takeIdentity(int out, int folder, const std::string& name, const struct stat& existing) {
    struct stat mine;
    if (::fstat(out, &mine) != 0)
        return false;
    if ((mine.st_uid != existing.st_uid || mine.st_gid != existing.st_gid) &&
        ::fchown(out, existing.st_uid, existing.st_gid) != 0)
        return false;
#if !VX_LINUX_CALLS
    (void)folder, (void)name;
    return true;
#else
    // The attributes are read through a descriptor of the existing file, or, when it may not
    // be read, by its path (through /proc for a folder named by descriptor).
    Descriptor old(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    std::string path;
    if (old.get() < 0) {
        if (folder == AT_FDCWD) {
            path = name;
        } else if (procNames()) {
            path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
        } else {
            return false;
        }
    }
    const auto list = [&](char* names, std::size_t size) {
        return old.get() >= 0 ? ::flistxattr(old.get(), names, size)
                              : ::llistxattr(path.c_str(), names, size);
    };
    const auto get = [&](const char* key, void* value, std::size_t size) {
        return old.get() >= 0 ? ::fgetxattr(old.get(), key, value, size)
                              : ::lgetxattr(path.c_str(), key, value, size);
    };
    std::string names;
    for (;;) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP || errno == EOPNOTSUPP; // none on this file system
        if (size == 0)
            return true;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = list(names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    std::string value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* key = names.c_str() + at;
        for (;;) {
            const ssize_t size = get(key, nullptr, 0);
            if (size < 0)
                return errno == ENODATA; // removed meanwhile
            value.resize(static_cast<std::size_t>(size));
            const ssize_t got = get(key, value.data(), value.size());
            if (got >= 0) {
                value.resize(static_cast<std::size_t>(got));
                break;
            }
            if (errno != ERANGE)
                return false;
        }
        if (::fsetxattr(out, key, value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
#endif
}

// --- Overwriting ------------------------------------------------------------------------------

/// Failures after which the replacement gives way to an overwrite in place: the folder takes
/// no new entry, the file system refuses the rename or the link, or the identity cannot be
/// kept.
bool cannotReplace(const std::error_code& error) noexcept {
    if (error.category() != std::system_category())
        return false;
    const int value = error.value();
    return value == EACCES || value == EPERM || value == EXDEV || value == EBUSY ||
           value == ENOSYS || value == EOPNOTSUPP || value == ENOTSUP || value == EMLINK;
}

/// Replaces the existing file (`place`, described by `existing`) with a complete copy of `in`
/// in one step. No error when done; the reason; or, when only an overwrite in place can do it,
/// the error for which cannotReplace() holds (nothing changed).
std::error_code replaceAtomically(int in, const struct stat& source, const Place& place,
                                  const struct stat& existing, bool keepIdentity,
                                  unsigned long long& copied) {
    NewFile file;
    if (const std::error_code error = createHidden(place.folder, place.name, file))
        return error;
    const auto discard = [&](const std::error_code& error) {
        if (!file.hidden.empty())
            ::unlinkat(place.folder, file.hidden.c_str(), 0);
        return error;
    };
    if (const std::error_code error = fillNew(in, file.fd.get(), source, copied))
        return discard(error);
    if (keepIdentity && !S_ISLNK(existing.st_mode) &&
        !takeIdentity(file.fd.get(), place.folder, place.name, existing))
        return discard(systemError(EPERM));
    finish(file.fd.get(), source, true);
    if (file.unnamed) {
        if (const std::error_code error = nameHidden(place.folder, place.name, file))
            return error;
    }
    if (const std::error_code error = systemError(file.fd.close()))
        return discard(error);
    if (::renameat(place.folder, file.hidden.c_str(), place.folder, place.name.c_str()) != 0)
        return discard(lastErrno());
    return {};
}

/// Overwrites the existing file (`place`, described by `existing`) in place with the data of
/// `in`, after reserving room for all of it, so that a full disk fails before the first old
/// byte changes. The reason when that fails.
std::error_code overwriteInPlace(int in, const struct stat& source, const Place& place,
                                 const struct stat& existing, unsigned long long& copied) {
    Descriptor out(::openat(place.folder, place.name.c_str(),
                            O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (out.get() < 0)
        return lastErrno();
    struct stat now;
    if (::fstat(out.get(), &now) != 0)
        return lastErrno();
    if (!S_ISREG(now.st_mode) || now.st_dev != existing.st_dev || now.st_ino != existing.st_ino)
        return systemError(EBUSY); // replaced meanwhile
    if (::lseek(in, 0, SEEK_SET) != 0)
        return lastErrno();
    // A file system that cannot reserve room still gets the copy, as cp would write it.
    if (const std::error_code error = reserveRoom(out.get(), source.st_size, now.st_size))
        return error;
    if (const std::error_code error = copyData(in, out.get(), source.st_size, copied))
        return error;
    const off_t end = ::lseek(out.get(), 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(out.get(), end) != 0)
        return lastErrno();
    finish(out.get(), source, true);
    return systemError(out.close());
}

/// Replaces the existing file at `place` (`targetName` in `targetFolder`) with a copy of
/// `in`: in one step where that keeps what the file is, else in place.
CopyOutcome replaceWithCopy(int in, const struct stat& source, Place& place, TargetLink links,
                            std::error_code& error, unsigned long long& copied) {
    struct stat existing;
    if (links != TargetLink::follow) {
        if (::fstatat(place.folder, place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
            existing.st_mode = 0;
        if (links == TargetLink::refuse && S_ISLNK(existing.st_mode)) {
            error = systemError(ELOOP); // never written through, never replaced
            return CopyOutcome::failed;
        }
    } else if ((error = followLinks(place, existing))) {
        return CopyOutcome::failed;
    }
    const bool move = links == TargetLink::replace;
    if (existing.st_mode != 0) {
        if (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino) {
            error = systemError(EEXIST);
            return CopyOutcome::sameFile;
        }
        if (S_ISDIR(existing.st_mode)) {
            error = systemError(EISDIR);
            return CopyOutcome::failed;
        }
        if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
            error = systemError(EINVAL); // a FIFO, socket or device is never replaced by a file
            return CopyOutcome::failed;
        }
        // A file that may not be written is not replaced by a copy either (a move replaces it,
        // as a rename does).
        if (!move && S_ISREG(existing.st_mode) &&
            ::faccessat(place.folder, place.name.c_str(), W_OK, AT_EACCESS) != 0) {
            error = lastErrno();
            return CopyOutcome::failed;
        }
    }
    // A copy onto a file with other hard links writes into it, so that every name sees the
    // copy; a move replaces the name, as a rename does.
    const bool inPlace = !move && S_ISREG(existing.st_mode) && existing.st_nlink > 1;
    if (!inPlace) {
        error = replaceAtomically(in, source, place, existing, !move, copied);
        if (!error)
            return CopyOutcome::copied;
        if (move || !S_ISREG(existing.st_mode) || !cannotReplace(error))
            return CopyOutcome::failed;
        copied = 0;
    }
    error = overwriteInPlace(in, source, place, existing, copied);
    return error ? CopyOutcome::failed : CopyOutcome::copied;
}

/// Creates the new file `place` (nothing is there) with a copy of `in`: the reason when that
/// fails, EEXIST when something appeared there meanwhile.
std::error_code createWithCopy(int in, const struct stat& source, const Place& place,
                               unsigned long long& copied) {
    const mode_t mode = source.st_mode & 0777;
    Descriptor out(openUnnamed(place.folder, mode));
    if (out.get() >= 0) {
        // Named only when complete: a copy that fails or is killed leaves nothing, and the
        // link refuses a name that appeared meanwhile.
        if (const std::error_code error = fillNew(in, out.get(), source, copied))
            return error;
        finish(out.get(), source, false);
        if (const std::error_code error = nameUnnamed(out.get(), place.folder, place.name.c_str()))
            return error;
        if (const std::error_code error = systemError(out.close())) {
            ::unlinkat(place.folder, place.name.c_str(), 0);
            return error;
        }
        return {};
    }
    if (errno != EOPNOTSUPP)
        return lastErrno();
    // No unnamed files here: the file is created under its name, exclusively, and removed
    // again when the copy fails.
    out.reset(::openat(place.folder, place.name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
    if (out.get() < 0)
        return lastErrno();
    std::error_code error = fillNew(in, out.get(), source, copied);
    if (!error) {
        finish(out.get(), source, false);
        error = systemError(out.close());
    }
    if (error)
        ::unlinkat(place.folder, place.name.c_str(), 0);
    return error;
}

} // namespace

namespace posixcopy {

CopyOutcome copyFileAt(int sourceFolder, const char* sourceName, int targetFolder,
                       const char* targetName, bool overwrite, std::error_code& error,
                       unsigned long long* copiedBytes, TargetLink links, bool* atTarget,
                       bool freshFolder) {
    error.clear();
    if (atTarget)
        *atTarget = false;
    unsigned long long copied = 0;
    Descriptor in(::openat(sourceFolder, sourceName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.get() < 0) {
        const int failure = errno;
        error = systemError(failure);
        return failure == ENOENT ? CopyOutcome::missing : CopyOutcome::failed;
    }
    struct stat source;
    if (::fstat(in.get(), &source) != 0) {
        error = lastErrno();
        return CopyOutcome::failed;
    }
    if (!S_ISREG(source.st_mode)) {
        error = systemError(S_ISDIR(source.st_mode) ? EISDIR : EINVAL);
        return CopyOutcome::notRegular;
    }
    // The source stays open without blocking only as long as nothing asks it to wait: local
    // file systems never do for a regular file, and where one does (EAGAIN), copyData makes
    // its reads block as usual. That saves a system call per file.

    Place place{targetFolder, targetName, Descriptor()};
    if ((error = splitPlace(place))) {
        if (atTarget)
            *atTarget = true; // the destination's folder cannot be opened
        return CopyOutcome::failed;
    }
    CopyOutcome outcome = CopyOutcome::copied;
    struct stat there;
    if (freshFolder ||
        ::fstatat(place.folder, place.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        if (!freshFolder && errno != ENOENT) {
            error = lastErrno();
            outcome = CopyOutcome::failed;
        } else if ((error = createWithCopy(in.get(), source, place, copied))) {
            const bool appeared = error == std::errc::file_exists;
            outcome = appeared ? CopyOutcome::exists : CopyOutcome::failed;
            if (appeared && overwrite) {
                // Something appeared meanwhile: the copy replaces it, from the start.
                copied = 0;
                outcome = ::lseek(in.get(), 0, SEEK_SET) == 0
                              ? replaceWithCopy(in.get(), source, place, links, error, copied)
                              : CopyOutcome::failed;
            }
        }
    } else if (!overwrite) {
        error = systemError(EEXIST);
        outcome = CopyOutcome::exists;
    } else {
        outcome = replaceWithCopy(in.get(), source, place, links, error, copied);
    }
    if (copiedBytes)
        *copiedBytes += copied;
    if (atTarget)
        *atTarget = outcome != CopyOutcome::copied;
    return outcome;
}

} // namespace posixcopy

CopyOutcome copyOneFile(const boost::filesystem::path& from, const boost::filesystem::path& to,
                        bool overwrite, std::error_code& ec, TargetLink links, bool* atTarget) {
    const CopyOutcome outcome = posixcopy::copyFileAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                                                      overwrite, ec, nullptr, links, atTarget);
    if (outcome == CopyOutcome::copied)
        ec.clear();
    else if (!ec)
        ec = systemError(EIO);
    return outcome;
}

} // namespace Tavrin::Voxmere::Foundation::detail
