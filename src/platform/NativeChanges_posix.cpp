// Identities, tree removal and moves on POSIX.
//
// The removal walks relative to open folder descriptors: every folder is opened with
// O_NOFOLLOW | O_DIRECTORY relative to its parent and every entry is unlinked with
// unlinkat() relative to its folder, so a link swapped in for a folder while the removal
// runs is removed itself and nothing is ever removed through it. The walk keeps its
// levels on the heap (no recursion), reads each folder completely when it enters it, and
// keeps at most kOpenLevels folders open: a folder closed to stay below the descriptor
// limit is opened again through ".." of its child and used only when it is still the same
// folder (device and inode).
#include "internal/NativeChanges.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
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
/// Folders with at least this many entries are emptied in inode order.
constexpr std::size_t kSortedEntries = 1000;

void setError(boost::system::error_code& ec, int error) {
    ec.assign(error, boost::system::system_category());
}

bool isDot(const char* name) noexcept {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

/// An entry of a folder being removed, as the folder listed it.
struct Entry {
    std::string name;
    ino_t inode;
    unsigned char type; ///< DT_* from the listing
};

/// One folder of the removal's descent.
struct Level {
    DIR* stream = nullptr;      ///< null while closed to save descriptors
    std::string name;           ///< its name in the folder above (empty for the top)
    std::vector<Entry> entries; ///< read completely when the folder is entered
    std::size_t next = 0;
    dev_t device = 0; ///< recorded when the stream is closed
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
        if (const int error = enterLevel(top, std::string()))
            return error;
        while (!m_levels.empty()) {
            Level& level = m_levels.back();
            if (level.next == level.entries.size()) {
                if (const int error = leaveLevel())
                    return error;
                continue;
            }
            // The entry moves out: entering a subfolder may move the levels.
            Entry entry = std::move(level.entries[level.next++]);
            if (const int error = removeEntry(std::move(entry)))
                return error;
        }
        return 0;
    }

private:
    int folderFd() const { return ::dirfd(m_levels.back().stream); }

    /// Unlinks a non-folder entry or enters a folder entry.
    int removeEntry(Entry entry) {
        const int fd = folderFd();
        const char* name = entry.name.c_str();
        if (entry.type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT ? 0 : errno;
            entry.type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        bool folder = entry.type == DT_DIR;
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
                return enterLevel(child, std::move(entry.name));
            if (errno == ENOENT)
                return 0;
            if (errno != ENOTDIR && errno != ELOOP)
                return errno;
            folder = false; // replaced by a link or a file: unlink that instead
        }
        return ELOOP;
    }

    /// Takes the open folder `fd` as the new deepest level and reads its entries.
    int enterLevel(int fd, std::string name) {
        DIR* stream = ::fdopendir(fd);
        if (!stream) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        Level level;
        level.stream = stream;
        level.name = std::move(name);
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(stream);
            if (!entry)
                break;
            if (!isDot(entry->d_name))
                level.entries.push_back(Entry{entry->d_name, entry->d_ino, entry->d_type});
        }
        if (errno != 0) {
            const int error = errno;
            ::closedir(stream);
            return error;
        }
        // In inode order, a large folder's entries are unlinked with far less seeking.
        if (level.entries.size() >= kSortedEntries) {
            std::sort(level.entries.begin(), level.entries.end(),
                      [](const Entry& a, const Entry& b) { return a.inode < b.inode; });
        }
        if (m_levels.size() - m_firstOpen >= kOpenLevels) {
            if (const int error = closeOldest()) {
                ::closedir(stream);
                return error;
            }
        }
        m_levels.push_back(std::move(level));
        return 0;
    }

    int closeOldest() {
        Level& oldest = m_levels[m_firstOpen];
        struct stat st;
        if (::fstat(::dirfd(oldest.stream), &st) != 0)
            return errno;
        oldest.device = st.st_dev;
        oldest.inode = st.st_ino;
        ::closedir(oldest.stream);
        oldest.stream = nullptr;
        ++m_firstOpen;
        return 0;
    }

    /// The deepest folder is empty now: remove it from the folder above.
    int leaveLevel() {
        if (m_levels.size() == 1) {
            ::closedir(m_levels.back().stream);
            m_levels.pop_back();
            return 0; // the caller removes the top folder by its path
        }
        if (!m_levels[m_levels.size() - 2].stream) {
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

    /// Opens the closed folder above the deepest one again, through "..", and accepts it
    /// only when it is still the folder that was closed.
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
        return 0;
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
