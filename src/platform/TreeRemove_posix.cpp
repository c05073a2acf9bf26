// The tree removal on POSIX (internal/TreeRemove.h).
//
// The removal walks relative to open folder descriptors: every folder is opened with
// O_NOFOLLOW | O_DIRECTORY relative to its parent and every entry is unlinked with
// unlinkat() relative to its folder, so a link swapped in for a folder while the removal
// runs is removed itself and nothing is ever removed through it. The walk keeps its
// levels on the heap (no recursion), reads each folder completely when it enters it, and
// keeps at most kOpenLevels folders open: a folder closed to stay below the descriptor
// limit is opened again through ".." of its child and used only when it is still the same
// folder (device and inode).
//
// When the host allows more than one thread, an unlinking pass on worker threads goes first:
// each job is one open folder (opened the same way, relative to its parent), whose files,
// links and other non-folders its worker unlinks relative to it, handing subfolders to the
// pool or walking them itself; a subfolder the worker emptied completely itself it removes
// from the folder above, the job's own folder never. The pass ignores every error: it only
// does early, side by side, part of what the serial walk would do. The serial walk then runs
// as it does alone and removes what is left, so the result, the error and the guarantee about
// links are the serial walk's.
#include "internal/TreeRemove.h"

#include "internal/Diagnostics.h"
#include "internal/FileCopy.h"
#include "internal/NativePath.h"
#include "internal/WorkerPool.h"

#include "FolderEntries_posix.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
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

using posixwalk::isDotOrDotDot;

/// An entry of a folder being removed, as the folder listed it.
struct Entry {
    std::string name;
    ino_t inode;
    unsigned char type; ///< DT_* from the listing
};

/// Reads every entry of `stream` but "." and ".." into `entries`, a large folder's in inode
/// order, in which they are unlinked with far less seeking; returns 0 or the read's error.
int readEntries(DIR* stream, std::vector<Entry>& entries) {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry)
            break;
        if (!isDotOrDotDot(entry->d_name))
            entries.push_back(Entry{entry->d_name, entry->d_ino, entry->d_type});
    }
    if (errno != 0)
        return errno;
    if (entries.size() >= kSortedEntries) {
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.inode < b.inode; });
    }
    return 0;
}

/// One folder of the removal's descent.
struct Level {
    DIR* stream = nullptr;      ///< null while closed to save descriptors
    std::string name;           ///< its name in the folder above (empty for the top)
    std::vector<Entry> entries; ///< read completely when the folder is entered
    std::size_t next = 0;
    dev_t device = 0; ///< recorded when the stream is closed
    ino_t inode = 0;
    bool whole = true; ///< nothing in it failed (a removal that goes on past failures)
};

class TreeRemoval {
public:
    /// `text` names the folder for the caller.
    TreeRemoval(std::wstring_view text, TreeCall& call) : m_text(text), m_call(call) {}
    TreeRemoval(const TreeRemoval&) = delete;
    TreeRemoval& operator=(const TreeRemoval&) = delete;
    ~TreeRemoval() {
        for (Level& level : m_levels) {
            if (level.stream)
                ::closedir(level.stream);
        }
    }

    /// Removes everything inside the open folder `top` (the walk owns the descriptor);
    /// returns 0 or the error that stopped it. With the call's keepGoing, an entry that
    /// fails is told and passed over, and the folders above it stay: then `whole()` is false
    /// and firstError() says why.
    int removeContents(int top) {
        std::string name;
        if (const int error = enterLevel(top, name))
            return error;
        while (!m_levels.empty()) {
            if (m_call.cancelled())
                return ECANCELED;
            m_call.tick();
            Level& level = m_levels.back();
            if (level.next == level.entries.size()) {
                if (const int error = leaveLevel())
                    return error;
                continue;
            }
            // The entry moves out: entering a subfolder may move the levels.
            Entry entry = std::move(level.entries[level.next++]);
            if (const int error = removeEntry(entry)) {
                if (!passOver(error, entry.name))
                    return error;
            }
        }
        return 0;
    }

    bool whole() const noexcept { return m_whole; }
    int firstError() const noexcept { return m_firstError; }

private:
    int folderFd() const { return ::dirfd(m_levels.back().stream); }

    /// The caller's text of `name` in the deepest folder (or of that folder, for an empty
    /// name).
    std::wstring textOf(const std::string& name) const {
        std::wstring text(m_text);
        const auto add = [&text](const std::string& part) {
            appendEntryName(text, part.data(), part.size());
        };
        for (std::size_t i = 1; i < m_levels.size(); ++i)
            add(m_levels[i].name);
        if (!name.empty())
            add(name);
        return text;
    }

    /// Tells the call that `name` in the deepest folder could not be removed; true when the
    /// removal goes on past it (the folders above it then stay).
    bool passOver(int error, const std::string& name) {
        m_call.fail(boost::system::error_code(error, boost::system::system_category()),
                    textOf(name));
        if (!m_call.keepGoing())
            return false;
        if (m_firstError == 0)
            m_firstError = error;
        if (m_levels.empty())
            m_whole = false;
        else
            m_levels.back().whole = false;
        return true;
    }

    /// Unlinks a non-folder entry or enters a folder entry.
    int removeEntry(Entry& entry) {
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
                if (::unlinkat(fd, name, 0) == 0 || errno == ENOENT) {
                    if (m_call.watched())
                        m_call.count(1);
                    return 0;
                }
                if (errno != EISDIR)
                    return errno;
                folder = true; // it is (now) a folder
                continue;
            }
            const int child = ::openat(fd, name, kFolderFlags);
            if (child >= 0)
                return enterLevel(child, entry.name);
            if (errno == ENOENT)
                return 0;
            if (errno != ENOTDIR && errno != ELOOP)
                return errno;
            folder = false; // replaced by a link or a file: unlink that instead
        }
        return ELOOP;
    }

    /// Takes the open folder `fd` as the new deepest level and reads its entries; `name`
    /// moves into the level when that works.
    int enterLevel(int fd, std::string& name) {
        DIR* stream = ::fdopendir(fd);
        if (!stream) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        Level level;
        level.stream = stream;
        if (const int error = readEntries(stream, level.entries)) {
            ::closedir(stream);
            return error;
        }
        if (m_levels.size() - m_firstOpen >= kOpenLevels) {
            if (const int error = closeOldest()) {
                ::closedir(stream);
                return error;
            }
        }
        level.name = std::move(name);
        m_levels.push_back(std::move(level));
        if (m_call.watched())
            m_call.tickNow(textOf(std::string()));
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
            m_whole = m_levels.back().whole;
            ::closedir(m_levels.back().stream);
            m_levels.pop_back();
            return 0; // the caller removes the top folder by its path
        }
        if (!m_levels.back().whole) {
            // Something in it stays, so it stays too, and so does every folder above.
            ::closedir(m_levels.back().stream);
            m_levels.pop_back();
            if (m_firstOpen > m_levels.size() - 1)
                m_firstOpen = m_levels.size() - 1;
            m_levels.back().whole = false;
            return 0;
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
        if (::unlinkat(folderFd(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            const int error = errno;
            return passOver(error, name) ? 0 : error;
        }
        if (m_call.watched())
            m_call.count(1);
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
    const std::wstring_view m_text;
    TreeCall& m_call;
    bool m_whole = true;
    int m_firstError = 0;
};

// --- The unlinking pass ------------------------------------------------------------------

/// Folders one worker of the pass keeps open at most; a subfolder below them that no other
/// worker takes is left to the serial walk.
constexpr std::size_t kPassLevels = 8;
/// Descriptors a worker of the pass holds at most: its levels, one being opened, and its
/// share of the pool's queue (two queued folders per thread), with room to spare.
constexpr std::size_t kPassDescriptorsPerWorker = kPassLevels + 5;
/// Subfolders the pass meets on the calling thread before it offers any to workers, so that
/// a small tree never starts a thread.
constexpr std::size_t kFoldersBeforeOffers = 64;

/// One folder for the pass, open (owned by the job).
struct PassJob {
    PassJob() = default;
    explicit PassJob(int folder) : fd(folder) {}
    PassJob(PassJob&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    PassJob& operator=(PassJob&& other) noexcept {
        if (this != &other) {
            if (fd >= 0)
                ::close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    PassJob(const PassJob&) = delete;
    PassJob& operator=(const PassJob&) = delete;
    ~PassJob() {
        if (fd >= 0)
            ::close(fd);
    }

    int fd = -1;
};

using PassPool = JobPool<PassJob>;

/// Empties one job's folder, and what it walks itself below it, of everything but folders,
/// and removes the subfolders it emptied completely itself.
class Unlinker {
public:
    Unlinker(std::atomic<std::size_t>& folders, PassPool* pool, TreeCall& call)
        : m_folders(folders), m_pool(pool), m_call(call) {}
    Unlinker(const Unlinker&) = delete;
    Unlinker& operator=(const Unlinker&) = delete;
    ~Unlinker() {
        for (PassLevel& level : m_levels)
            ::closedir(level.stream);
    }

    void run(PassJob& job) {
        if (!enter(std::exchange(job.fd, -1), std::string()))
            return;
        while (!m_levels.empty()) {
            PassLevel& level = m_levels.back();
            m_call.tick();
            if (level.next == level.entries.size() || stopping()) {
                leave();
                continue;
            }
            // The entry moves out: entering a subfolder may move the levels.
            Entry entry = std::move(level.entries[level.next++]);
            const std::size_t at = m_levels.size() - 1;
            if (!unlinkEntry(entry)) {
                // This folder refuses: what is left in it is the serial walk's.
                m_levels[at].next = m_levels[at].entries.size();
                m_levels[at].whole = false;
            }
        }
    }

private:
    /// The deepest folder is done. Below the job's own folder, a folder that this worker
    /// emptied completely itself is removed from the folder above; any other is left, and so
    /// is the folder above.
    void leave() {
        PassLevel& level = m_levels.back();
        const bool whole = level.whole && !stopping();
        const std::string name = std::move(level.name);
        ::closedir(level.stream);
        m_levels.pop_back();
        if (m_levels.empty())
            return; // the job's own folder: the serial walk removes it
        PassLevel& parent = m_levels.back();
        if (whole && ::unlinkat(::dirfd(parent.stream), name.c_str(), AT_REMOVEDIR) == 0) {
            counted();
            return;
        }
        if (!whole || errno != ENOENT)
            parent.whole = false;
    }

    /// Unlinks a non-folder entry or takes up a folder entry; false when the folder itself
    /// refuses (then the pass gives it up).
    bool unlinkEntry(Entry& entry) {
        const std::size_t at = m_levels.size() - 1;
        const int fd = ::dirfd(m_levels[at].stream);
        const char* name = entry.name.c_str();
        if (entry.type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT;
            entry.type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        bool folder = entry.type == DT_DIR;
        for (int attempt = 0; attempt < kReplacedRetries; ++attempt) {
            if (!folder) {
                if (::unlinkat(fd, name, 0) == 0) {
                    counted();
                    return true;
                }
                if (errno == ENOENT)
                    return true;
                if (errno != EISDIR)
                    return false;
                folder = true; // it is (now) a folder
                continue;
            }
            const int child = ::openat(fd, name, kFolderFlags);
            if (child >= 0) {
                if (!takeUp(child, entry.name))
                    m_levels[at].whole = false;
                return true;
            }
            if (errno == ENOENT)
                return true;
            if (errno != ENOTDIR && errno != ELOOP) {
                m_levels[at].whole = false; // not to be opened: the serial walk meets it
                return true;
            }
            folder = false; // replaced by a link or a file: unlink that instead
        }
        m_levels[at].whole = false;
        return true;
    }

    /// The open subfolder `fd` goes to another worker, or is walked here, or, below the
    /// levels this worker may keep open, is left to the serial walk. True when it is walked
    /// here.
    bool takeUp(int fd, const std::string& name) {
        PassJob job(fd);
        const std::size_t seen = m_folders.fetch_add(1, std::memory_order_relaxed) + 1;
        if (m_pool && seen > kFoldersBeforeOffers && m_pool->wouldTake() && m_pool->offer(job))
            return false;
        return m_levels.size() < kPassLevels && enter(std::exchange(job.fd, -1), name);
    }

    /// Takes the open folder `fd` as the deepest level and reads its entries; false (and
    /// `fd` closed) when it cannot be read.
    bool enter(int fd, const std::string& name) {
        DIR* stream = ::fdopendir(fd);
        if (!stream) {
            ::close(fd);
            return false;
        }
        PassLevel level;
        level.stream = stream;
        try {
            level.name = name;
            if (readEntries(stream, level.entries) != 0) {
                ::closedir(stream);
                return false;
            }
            m_levels.push_back(std::move(level));
        } catch (...) {
            ::closedir(stream);
            throw;
        }
        return true;
    }

    /// One open folder of the worker's descent, read completely when it was entered.
    struct PassLevel {
        DIR* stream = nullptr;
        std::string name; ///< in the folder above; empty for the job's own folder
        std::vector<Entry> entries;
        std::size_t next = 0;
        bool whole = true; ///< everything in it so far was removed by this worker
    };

    /// Another worker failed, or the caller cancelled: the pass ends.
    bool stopping() const noexcept { return (m_pool && m_pool->stopping()) || m_call.cancelled(); }

    void counted() noexcept {
        if (m_call.watched())
            m_call.count(1);
    }

    std::atomic<std::size_t>& m_folders; ///< subfolders the pass has met, on every thread
    PassPool* const m_pool;
    TreeCall& m_call;
    std::vector<PassLevel> m_levels;
};

/// The unlinking pass over the open folder `top`, on workers when the host allows more than
/// one thread; nothing at all otherwise.
void unlinkSideBySide(int top, TreeCall& call) {
    const std::size_t threads = threadsFor(call.threads(), kPassDescriptorsPerWorker);
    if (threads < 2)
        return;
    // A descriptor of its own: the serial walk reads `top` from its start afterwards.
    const int fd = ::openat(top, ".", kFolderFlags);
    if (fd < 0)
        return;
    PassJob job(fd);
    std::atomic<std::size_t> folders{0};
    try {
        runJobs(
            threads, std::move(job),
            [&folders, &call](PassPool* pool, PassJob& next) {
                Unlinker(folders, pool, call).run(next);
            },
            &call);
    } catch (...) {
        // Only an allocation can fail in the pass; the serial walk does all that is left.
    }
}

int removeTreeAt(const char* path, std::wstring_view text, TreeCall& call) {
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
        unlinkSideBySide(fd, call);
        TreeRemoval removal(text, call);
        if (const int error = removal.removeContents(fd))
            return error;
        if (!removal.whole())
            return removal.firstError(); // passed over: what holds it stays
        if (::rmdir(path) == 0 || errno == ENOENT)
            return 0;
        return errno;
    }
    return lastError;
}

} // namespace

void removeTree(const bfs::path& path, std::wstring_view text, boost::system::error_code& ec,
                TreeCall& call) {
    ec.clear();
    if (const int error = removeTreeAt(path.c_str(), text, call))
        setError(ec, error);
}

} // namespace Tavrin::Voxmere::Foundation::detail
