// Identities, tree removal and moves on POSIX.
//
// The removal walks relative to open folder descriptors: every folder is opened with
// O_NOFOLLOW | O_DIRECTORY relative to its parent and every entry is unlinked with
// unlinkat() relative to its folder, so a link swapped in for a folder while the removal
// runs is removed itself and nothing is ever removed through it. The walk keeps its
// levels on the heap (no recursion) and at most kOpenLevels folders open: a folder closed
// to stay below the descriptor limit is opened again through ".." of its child and used
// only when it is still the same folder (device and inode).
#include "internal/NativeChanges.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

namespace bfs = boost::filesystem;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
/// Folders the removal keeps open at most; deeper trees reopen folders on the way up.
constexpr std::size_t kOpenLevels = 64;
/// How often an entry that keeps changing between folder and non-folder is retried.
constexpr int kReplacedRetries = 5;

void setError(boost::system::error_code& ec, int error) {
    ec.assign(error, boost::system::system_category());
}

bool isDot(const char* name) noexcept {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

/// One folder of the removal's descent.
struct Level {
    DIR* stream = nullptr; ///< null while closed to save descriptors
    std::string name;      ///< its name in the folder above (empty for the top)
    dev_t device = 0;      ///< recorded when the stream is closed
    ino_t inode = 0;
};

class TreeRemoval {
public:
    TreeRemoval() = default;
    TreeRemoval(const TreeRemoval&) = delete;
    TreeRemoval& operator=(const TreeRemoval&) = delete;
    ~TreeRemoval() {
        for (Level& level : m_levels) {
            if (level.stream)
                ::closedir(level.stream);
        }
    }

    /// Removes everything inside the open folder `top` (the walk owns the descriptor);
    /// returns 0 or the error that stopped it.
    int removeContents(int top) {
        DIR* stream = ::fdopendir(top);
        if (!stream) {
            const int error = errno;
            ::close(top);
            return error;
        }
        m_levels.push_back(Level{stream, std::string(), 0, 0});
        while (!m_levels.empty()) {
            Level& level = m_levels.back();
            errno = 0;
            const dirent* entry = ::readdir(level.stream);
            if (!entry) {
                if (errno != 0)
                    return errno;
                if (const int error = leaveLevel())
                    return error;
                continue;
            }
            if (isDot(entry->d_name))
                continue;
            if (const int error = removeEntry(entry->d_name, entry->d_type))
                return error;
        }
        return 0;
    }

private:
    int folderFd() const { return ::dirfd(m_levels.back().stream); }

    /// Unlinks a non-folder entry or descends into a folder entry.
    int removeEntry(const char* name, unsigned char type) {
        const int fd = folderFd();
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT ? 0 : errno;
            type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        bool folder = type == DT_DIR;
        for (int attempt = 0; attempt < kReplacedRetries; ++attempt) {
            if (!folder) {
                if (::unlinkat(fd, name, 0) == 0 || errno == ENOENT)
                    return 0;
                if (errno != EISDIR)
                    return errno;
                folder = true; // it is (now) a folder
                continue;
            }
            const int child = ::openat(fd, name, kFolderFlags);
            if (child >= 0)
                return enterLevel(child, name);
            if (errno == ENOENT)
                return 0;
            if (errno != ENOTDIR && errno != ELOOP)
                return errno;
            folder = false; // replaced by a link or a file: unlink that instead
        }
        return ELOOP;
    }

    int enterLevel(int child, const char* name) {
        DIR* stream = ::fdopendir(child);
        if (!stream) {
            const int error = errno;
            ::close(child);
            return error;
        }
        if (m_levels.size() - m_firstOpen >= kOpenLevels) {
            Level& oldest = m_levels[m_firstOpen++];
            struct stat st;
            if (::fstat(::dirfd(oldest.stream), &st) != 0) {
                const int error = errno;
                ::closedir(stream);
                return error;
            }
            oldest.device = st.st_dev;
            oldest.inode = st.st_ino;
            ::closedir(oldest.stream);
            oldest.stream = nullptr;
        }
        m_levels.push_back(Level{stream, name, 0, 0});
        return 0;
    }

    /// The current folder is empty now: remove it from the folder above.
    int leaveLevel() {
        if (m_levels.size() == 1) {
            ::closedir(m_levels.back().stream);
            m_levels.pop_back();
            return 0; // the caller removes the top folder by its path
        }
        Level& parent = m_levels[m_levels.size() - 2];
        if (!parent.stream) {
            if (const int error = reopenParent())
                return error;
        }
        const std::string name = std::move(m_levels.back().name);
        ::closedir(m_levels.back().stream);
        m_levels.pop_back();
        if (m_firstOpen > m_levels.size() - 1)
            m_firstOpen = m_levels.size() - 1;
        if (::unlinkat(folderFd(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return errno;
        return 0;
    }

    int reopenParent() {
        Level& parent = m_levels[m_levels.size() - 2];
        const int fd = ::openat(folderFd(), "..", kFolderFlags);
        if (fd < 0)
            return errno;
        struct stat st;
        int error = 0;
        if (::fstat(fd, &st) != 0)
            error = errno;
        else if (st.st_dev != parent.device || st.st_ino != parent.inode)
            error = EBUSY; // the folder was moved away while the removal ran
        if (error != 0) {
            ::close(fd);
            return error;
        }
        parent.stream = ::fdopendir(fd);
        if (!parent.stream) {
            error = errno;
            ::close(fd);
            return error;
        }
        return 0; // reading starts again at the beginning: what was removed is gone
    }

    std::vector<Level> m_levels;
    std::size_t m_firstOpen = 0; ///< levels below this index are closed
};

int removeTreeAt(const char* path) {
    int lastError = ENOTDIR;
    for (int attempt = 0; attempt < kReplacedRetries; ++attempt) {
        struct stat st;
        if (::fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
        if (!S_ISDIR(st.st_mode)) {
            if (::unlink(path) == 0 || errno == ENOENT)
                return 0;
            if (errno != EISDIR)
                return errno;
            continue;
        }
        const int fd = ::open(path, kFolderFlags);
        if (fd < 0) {
            if (errno == ENOENT)
                return 0;
            if (errno != ENOTDIR && errno != ELOOP)
                return errno;
            lastError = errno;
            continue; // replaced by a link or a file since the status query
        }
        TreeRemoval removal;
        if (const int error = removal.removeContents(fd))
            return error;
        if (::rmdir(path) == 0 || errno == ENOENT)
            return 0;
        return errno;
    }
    return lastError;
}

} // namespace

FileIdentity identityOf(const bfs::path& path, boost::system::error_code& ec) {
    ec.clear();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        setError(ec, errno);
        return {};
    }
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), 0,
                        static_cast<std::uint64_t>(st.st_ino)};
}

void removeTree(const bfs::path& path, boost::system::error_code& ec) {
    ec.clear();
    if (const int error = removeTreeAt(path.c_str()))
        setError(ec, error);
}

namespace {

/// A regular file moved to another file system: copied with its times, then unlinked.
/// As on Windows, a source that cannot be unlinked afterwards stays, and the move counts.
int moveFileAcross(const bfs::path& from, const bfs::path& to, const struct stat& source) {
    struct stat existing;
    const bool existed = ::lstat(to.c_str(), &existing) == 0;
    boost::system::error_code ec;
    bfs::copy_file(from, to, bfs::copy_options::overwrite_existing, ec);
    if (ec) {
        if (!existed)
            ::unlink(to.c_str());
        return ec.value() != 0 ? ec.value() : EIO;
    }
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
    ::unlink(from.c_str());
    return 0;
}

int moveAt(const bfs::path& from, const bfs::path& to) {
    struct stat source;
    if (::lstat(from.c_str(), &source) != 0)
        return errno;
    if (S_ISDIR(source.st_mode)) {
        // A folder never replaces an existing entry (POSIX would replace an empty folder).
#if defined(RENAME_NOREPLACE)
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != EEXIST)
            return errno;
#endif
        struct stat target;
        if (::lstat(to.c_str(), &target) == 0) {
            if (target.st_dev != source.st_dev || target.st_ino != source.st_ino)
                return EEXIST;
            // `to` names the folder itself: a move onto itself changes nothing
        } else if (errno != ENOENT) {
            return errno;
        }
    }
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno == EXDEV && S_ISREG(source.st_mode))
        return moveFileAcross(from, to, source);
    return errno;
}

} // namespace

void moveEntry(const bfs::path& from, const bfs::path& to, boost::system::error_code& ec) {
    ec.clear();
    if (const int error = moveAt(from, to))
        setError(ec, error);
}

} // namespace Tavrin::Voxmere::Foundation::detail
