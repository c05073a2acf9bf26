// The tree removal on POSIX (internal/TreeRemove.h).
//
// One walk removes the tree, on the walks' shared descent (FolderDescent_posix.h): it reads
// each folder once, gives a large folder's entries in inode order, in which they are unlinked
// with far less seeking, and keeps its folders on the heap (no recursion). It works relative
// to open folder descriptors: every folder is opened with O_NOFOLLOW | O_DIRECTORY relative
// to its parent and every entry is unlinked with unlinkat() relative to its folder, so a link
// swapped in for a folder while the removal runs is removed itself and nothing is ever
// removed through it. At most kOpenLevels folders stay open: a folder closed to stay below
// the descriptor limit is opened again only through ".." of its child, never by its path, and
// used only when it is still the same folder (device and inode); otherwise it was moved away
// while the removal ran (EBUSY).
//
// On threads (WorkerPool.h) a job is one open folder and everything below it. A worker walks
// its job like the serial walk and, while the pool wants work, hands it the subfolders that
// its folder lists from the current entry on (each keeps its place in the walk); the folder
// they were found in, and the folders above it up to the job's own, become shared:
// each counts the walks still working inside it (its own walk and one per folder handed out
// or shared below it), and whoever ends the last of them removes it, from its parent opened
// through ".." of it and checked by device and inode like every reopened folder. No folder is
// read twice, and no walk goes over the tree again afterwards.
//
// Failures carry their place in the serial walk (TreeCall.h): with keepGoing each is told and
// the folders above it stay; without it the first in walk order ends the removal (walks
// before it in walk order go on, those after it stop), so the result and the failure told are
// those of the walk on the calling thread alone.
#include "internal/TreeRemove.h"

#include "internal/NativePath.h"
#include "internal/WorkerPool.h"

#include "FolderDescent_posix.h"
#include "FolderEntries_posix.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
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
using posixwalk::Descriptor;
using posixwalk::Entry;
using posixwalk::openParent;

/// How the removal opens a folder: never through a link.
constexpr int kFolderFlags = posixwalk::kFolderOpenFlags | O_NOFOLLOW;
/// Folders one walk keeps open at most; deeper trees reopen folders on the way up.
constexpr std::size_t kOpenLevels = 16;
/// Descriptors a worker holds at most: its levels, one being opened, a parent opened through
/// "..", and its share of the pool's queue (two queued folders per thread), with room to spare.
constexpr std::size_t kDescriptorsPerWorker = kOpenLevels + 6;
/// How often an entry that keeps changing between folder and non-folder is retried.
constexpr int kReplacedRetries = 5;
/// Folders with at least this many entries are emptied in inode order.
constexpr std::size_t kSortedEntries = 1000;
/// Subfolders the removal meets before it offers any to workers, so that a small tree never
/// starts a thread.
constexpr std::size_t kFoldersBeforeOffers = 64;

/// A folder that more than one walk works in (see the top of the file). Made by the run, kept
/// until the run ends.
struct SharedFolder {
    SharedFolder* parent = nullptr; ///< null for the top, which the caller removes
    std::string name;               ///< in the parent
    std::string path;               ///< native, below the top ("" for the top)
    WalkOrder order;                ///< its place in the walk, as an entry of its parent
    dev_t device = 0;
    ino_t inode = 0;
    /// Walks still working in it: its own, and one per subfolder handed out or shared.
    std::atomic<std::size_t> pending{1};
    /// Nothing in it failed.
    std::atomic<bool> whole{true};
};

/// One folder to remove with everything below it, open, named below the top.
struct RemoveJob {
    Descriptor fd;
    SharedFolder* parent = nullptr; ///< the shared folder it lies in; null for the top
    std::string name;               ///< in the parent
    std::string path;               ///< native, below the top
    WalkOrder order;                ///< its place in the walk
};

using RemovePool = JobPool<RemoveJob>;

/// The path below the top of `name` in the folder at `parent` (below the top).
std::string below(const std::string& parent, const char* name, std::size_t size) {
    std::string path;
    path.reserve(parent.size() + 1 + size);
    if (!parent.empty())
        path.append(parent).append(1, '/');
    return path.append(name, size);
}

/// What the walks of one removal share: the call, the top, the shared folders, and the
/// failures that decide the result.
class RemovalRun {
public:
    /// `text` names the top for the caller.
    RemovalRun(std::wstring_view text, TreeCall& call)
        : m_text(text), m_call(call), m_ordered(call.threads() != 1) {}

    TreeCall& call() const noexcept { return m_call; }
    /// Whether failures need their place in the walk: the call may run on threads.
    bool ordered() const noexcept { return m_ordered; }

    /// The caller's text of the entry at `path` below the top.
    std::wstring textOf(const std::string& path) const {
        std::wstring text(m_text);
        for (std::size_t at = 0; at < path.size();) {
            std::size_t end = path.find('/', at);
            if (end == std::string::npos)
                end = path.size();
            appendEntryName(text, path.data() + at, end - at);
            at = end + 1;
        }
        return text;
    }

    SharedFolder& top() noexcept { return *m_top; }
    /// A new shared folder, kept until the run ends.
    SharedFolder& share() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_shared.emplace_back();
    }

    /// The entry at `path` below the top could not be removed, and the removal goes on.
    void tell(int error, const std::string& path, WalkOrder order) {
        const std::wstring text = textOf(path);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_first == 0 || order < m_firstOrder) {
                m_first = error;
                m_firstOrder = order;
            }
        }
        m_call.fail(systemError(error), text, std::move(order));
    }

    /// The failure that ends the removal, at `order`: the first in walk order is kept.
    /// `path` names it for the caller; an untold one (a folder moved away) is not named.
    void end(int error, const std::string* path, WalkOrder order) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_end == 0 || order < m_endOrder) {
            m_end = error;
            m_endOrder = std::move(order);
            m_endTold = path != nullptr;
            if (path)
                m_endText = textOf(*path);
        }
        m_ended.store(true, std::memory_order_relaxed);
    }
    bool ended() const noexcept { return m_ended.load(std::memory_order_relaxed); }
    /// Whether a failure before `order` in walk order has ended the removal.
    bool endedBefore(const WalkOrder& order) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_end != 0 && m_endOrder < order;
    }

    void noteCancel() noexcept { m_cancelSeen.store(true, std::memory_order_relaxed); }

    /// On the caller's thread, once every walk ended: the error of the removal of what is
    /// inside the top (0 when all of it went), the ending failure told in its place.
    int outcome() {
        if (m_end != 0) {
            if (m_endTold)
                m_call.failFinally(systemError(m_end), m_endText, m_endOrder);
            return m_end;
        }
        if (m_cancelSeen.load(std::memory_order_relaxed))
            return ECANCELED;
        if (!top().whole.load(std::memory_order_relaxed))
            return m_first != 0 ? m_first : EIO;
        return 0;
    }

    void counted() noexcept {
        if (m_call.watched())
            m_call.count(1);
    }

    std::atomic<std::size_t> folders{0}; ///< subfolders met so far, on every thread

private:
    const std::wstring_view m_text;
    TreeCall& m_call;
    const bool m_ordered;
    std::mutex m_mutex;
    std::deque<SharedFolder> m_shared{1};          ///< the top first
    SharedFolder* const m_top = &m_shared.front(); ///< read without the lock
    int m_first = 0; ///< the first failure in walk order that the removal went on past
    WalkOrder m_firstOrder;
    int m_end = 0; ///< the failure that ended the removal
    WalkOrder m_endOrder;
    std::wstring m_endText;
    bool m_endTold = false;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_cancelSeen{false};
};

/// How a walk of the removal descends: never through a link, within kOpenLevels descriptors
/// (the top's included), a large folder's entries in inode order, and a folder that lost its
/// descriptor opened again only through ".." of its child, never by its path.
posixwalk::DescentOptions removalDescent() {
    posixwalk::DescentOptions options;
    options.openFolders = kOpenLevels - 1;
    options.openFlags = kFolderFlags;
    options.inodeOrderFrom = kSortedEntries;
    options.reopenByPath = false;
    return options;
}

/// One walk of the removal: a job's folder and everything below it that it does not hand
/// to other workers, on the walks' shared descent (FolderDescent_posix.h).
class RemovalWalk {
public:
    RemovalWalk(RemovalRun& run, RemovePool* pool)
        : m_run(run), m_call(run.call()), m_pool(pool), m_descent(removalDescent()) {}
    RemovalWalk(const RemovalWalk&) = delete;
    RemovalWalk& operator=(const RemovalWalk&) = delete;

    void run(RemoveJob& job) {
        m_job = &job;
        m_descent.path() = job.path;
        SharedFolder* const shared = job.parent ? nullptr : &m_run.top();
        bool entered = false;
        if (const int error = enter(job.fd, shared, entered)) {
            if (!job.parent) {
                m_run.end(error, nullptr, orderOf()); // the top: its path names it
            } else if (failedJob(error)) {
                // Told as the folder's own failure, in its parent, which then stays.
                job.parent->whole.store(false, std::memory_order_relaxed);
                release(job.parent, Descriptor());
            }
            return;
        }
        if (!entered) {
            finish(Level{shared}, std::move(job.fd)); // empty
            return;
        }
        m_descent.markRoot();
        Entry entry{};
        while (!m_descent.empty()) {
            if (stopping())
                return;
            m_call.tick();
            if (!m_descent.next(entry)) {
                if (!leave())
                    return;
                continue;
            }
            if (mayHandOut())
                handOutAhead();
            if (!removeEntry(entry))
                return;
        }
    }

private:
    /// What the walk keeps for each folder of its descent.
    struct Level {
        SharedFolder* shared = nullptr; ///< when other walks work in it too
        bool whole = true; ///< nothing in it failed (a removal that goes on past failures)
    };

    /// The caller stopped the removal, a job failed, or a failure before this walk's place
    /// ended it: the walk ends and leaves what it did not remove.
    bool stopping() {
        if (m_call.cancelled()) {
            m_run.noteCancel();
            return true;
        }
        if (m_pool && m_pool->stopping())
            return true;
        if (!m_run.ended())
            return false;
        if (!m_run.ordered())
            return true;
        WalkOrder next = orderOf(); // of the entry the walk would remove next
        if (!m_descent.empty())
            ++next.back();
        return m_run.endedBefore(next);
    }

    /// The place in the walk of the entry removed last in the current folder, each folder
    /// above at the entry that leads to it; the job's own once its folder is done with.
    WalkOrder orderOf() const {
        if (!m_run.ordered())
            return WalkOrder();
        return m_descent.order(m_job->order, false);
    }
    /// The place in the walk of the end of the subfolder that the current entry is.
    WalkOrder afterEntries() const {
        WalkOrder order = orderOf();
        if (m_run.ordered())
            order.push_back(kAfterEntries);
        return order;
    }

    /// `error` for `path`, at `order`: told and passed over with keepGoing (true; the
    /// current folder, if any, then stays), or the end of the removal (false).
    bool failed(int error, const std::string& path, WalkOrder order) {
        if (!m_call.keepGoing()) {
            m_run.end(error, &path, std::move(order));
            return false;
        }
        m_run.tell(error, path, std::move(order));
        if (!m_levels.empty())
            m_levels.back().whole = false;
        return true;
    }
    /// The job's folder itself failed (it could not be read or removed).
    bool failedJob(int error) {
        if (!m_call.keepGoing()) {
            m_run.end(error, &m_job->path, m_job->order);
            return false;
        }
        m_run.tell(error, m_job->path, m_job->order);
        return true;
    }
    /// A failure nothing names (a folder moved away): it ends the removal, even with keepGoing.
    void failedUntold(int error) { m_run.end(error, nullptr, orderOf()); }

    /// After a folder was left: the one above, the current one now, is open again (through
    /// ".." of the one left, when it had been closed), or the walk ends (false).
    bool reopened() {
        if (m_descent.empty() || m_descent.descriptor() >= 0)
            return true;
        failedUntold(errno);
        return false;
    }

    /// Reads the open folder `fd`, whose path the descent's path() holds, and makes it the
    /// current folder (`entered`), `shared` when other walks work in it too. An empty folder is
    /// not entered and `fd` stays open. 0, or the error of its read: then nothing in it is
    /// removed, it is not entered, the descent's path() is as before, and m_failedPath names
    /// it (the folder above, if any, may then need reopened()).
    int enter(Descriptor& fd, SharedFolder* shared, bool& entered) {
        std::error_code failure;
        entered = m_descent.enter(fd, 0, nullptr, failure);
        if (!entered) {
            if (failure)
                m_failedPath = m_descent.path();
            return failure.value();
        }
        if ((failure = m_descent.readError())) {
            // Read in part: left again at once, as a folder that cannot be read.
            m_failedPath = m_descent.folderPath();
            m_descent.leave(fd);
            entered = false;
            return failure.value();
        }
        m_levels.push_back(Level{shared});
        if (m_call.watched())
            m_call.tickNow(m_run.textOf(m_descent.folderPath()));
        return 0;
    }

    /// Unlinks `entry` of the current folder, or enters it when it is a folder; false when
    /// the walk ends.
    bool removeEntry(const Entry& entry) {
        const int fd = m_descent.descriptor(); // open: see reopened()
        const char* name = entry.name;
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                const int error = errno;
                return error == ENOENT || failed(error, m_descent.pathOf(entry), orderOf());
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        bool folder = type == DT_DIR;
        int error = ELOOP;
        for (int attempt = 0; attempt < kReplacedRetries; ++attempt) {
            if (!folder) {
                if (::unlinkat(fd, name, 0) == 0 || errno == ENOENT) {
                    m_run.counted();
                    return true;
                }
                if (errno != EISDIR) {
                    error = errno;
                    break;
                }
                folder = true; // it is (now) a folder
                continue;
            }
            Descriptor child(::openat(fd, name, kFolderFlags));
            if (child.open())
                return takeUp(child, entry);
            if (errno == ENOENT)
                return true;
            if (errno != ENOTDIR && errno != ELOOP) {
                error = errno;
                break;
            }
            folder = false; // replaced by a link or a file: unlink that instead
        }
        return failed(error, m_descent.pathOf(entry), orderOf());
    }

    /// The open subfolder `fd`, `entry` of the current folder, goes to another worker or is
    /// entered (and removed at once when empty). False when the walk ends.
    bool takeUp(Descriptor& fd, const Entry& entry) {
        m_run.folders.fetch_add(1, std::memory_order_relaxed);
        if (mayHandOut() && handOut(fd, m_descent.depth(), entry.name, entry.size, orderOf()))
            return true;
        std::string& path = m_descent.path();
        const std::size_t pathSize = path.size();
        path.append(entry.name, entry.size);
        bool entered = false;
        if (const int error = enter(fd, nullptr, entered)) {
            path.resize(pathSize);
            return failed(error, m_failedPath, orderOf()) && reopened();
        }
        if (entered)
            return true;
        path.resize(pathSize);
        fd.reset();
        return removeFolder(entry.name);
    }

    /// Removes the empty subfolder `name` of the current folder; false when the walk ends.
    bool removeFolder(const char* name) {
        if (::unlinkat(m_descent.descriptor(), name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
            const int error = errno;
            return failed(error, std::string(m_descent.path()).append(name), afterEntries());
        }
        m_run.counted();
        return true;
    }

    /// Whether the pool may want a subfolder of the current folder now.
    bool mayHandOut() const {
        return m_pool && m_descent.allOpen() && m_pool->wouldTake() &&
               m_run.folders.load(std::memory_order_relaxed) > kFoldersBeforeOffers;
    }

    /// Offers the open subfolder `fd`, `name` (`size` bytes) in the folder at `depth` of the
    /// descent, at `order`, to the pool; true when a worker took it (then `fd` was moved from).
    bool handOut(Descriptor& fd, std::size_t depth, const char* name, std::size_t size,
                 WalkOrder order) {
        SharedFolder* const parent = share(depth);
        if (!parent)
            return false;
        RemoveJob job;
        job.fd = std::move(fd);
        job.parent = parent;
        job.name.assign(name, size);
        job.path = below(m_descent.folderPath(depth), name, size);
        job.order = std::move(order);
        parent->pending.fetch_add(1, std::memory_order_relaxed);
        if (m_pool->offer(job))
            return true;
        parent->pending.fetch_sub(1, std::memory_order_relaxed); // its walk holds one
        fd = std::move(job.fd);
        return false;
    }

    /// While the pool wants work, offers the subfolders that the folders of the descent list
    /// after their current entries, the shallowest folder's first (the largest parts of the
    /// tree go to other workers, so that they seldom wait for more), so that the other
    /// workers have folders at hand while this one waits on the file system; each keeps its
    /// place in the walk, and next() passes over it here. One that cannot be opened now is
    /// left to the walk in its turn.
    void handOutAhead() {
        Entry entry{};
        for (std::size_t depth = 0; depth <= m_descent.depth(); ++depth) {
            for (;;) {
                if (!mayHandOut())
                    return;
                if (!m_descent.ahead(depth, entry))
                    break;
                if (entry.type != DT_DIR)
                    continue;
                Descriptor child(::openat(m_descent.descriptorAt(depth), entry.name, kFolderFlags));
                if (!child.open())
                    continue;
                m_run.folders.fetch_add(1, std::memory_order_relaxed);
                WalkOrder order =
                    m_run.ordered() ? m_descent.aheadOrder(m_job->order, depth) : WalkOrder();
                if (!handOut(child, depth, entry.name, entry.size, std::move(order)))
                    return;
                m_descent.take(entry);
            }
        }
    }

    /// Makes the folder at `depth` of the descent, and every one above it, shared (each
    /// counted in the one above); null when a folder's identity cannot be had. The shared
    /// folders are always the shallowest ones of the walk.
    SharedFolder* share(std::size_t depth) {
        std::size_t from = 0;
        while (from <= depth && m_levels[from].shared)
            ++from;
        // Folders [from, depth] are not shared yet; the one above `from` is, or the job's parent.
        for (std::size_t i = from; i <= depth; ++i) {
            struct stat st {};
            if (::fstat(m_descent.descriptorAt(i), &st) != 0)
                return nullptr;
            SharedFolder* const parent = i == 0 ? m_job->parent : m_levels[i - 1].shared;
            SharedFolder& shared = m_run.share();
            shared.parent = parent;
            shared.device = st.st_dev;
            shared.inode = st.st_ino;
            if (i == 0) {
                shared.name = m_job->name;
                shared.path = m_job->path;
                shared.order = m_job->order;
            } else {
                shared.name = m_descent.name(i);
                shared.path = m_descent.folderPath(i);
                shared.order =
                    m_run.ordered() ? m_descent.folderOrder(m_job->order, i) : m_job->order;
            }
            // The job's own folder holds its count in the job's parent already.
            if (i > 0)
                parent->pending.fetch_add(1, std::memory_order_relaxed);
            m_levels[i].shared = &shared;
        }
        return m_levels[depth].shared;
    }

    /// The current folder has no entries left: it is removed from the folder above, by this
    /// walk or by the last walk working in it. False when the walk ends.
    bool leave() {
        const Level level = m_levels.back();
        m_levels.pop_back();
        if (level.shared || m_descent.depth() == 0) {
            Descriptor own;
            m_descent.leave(own);
            return reopened() && finish(level, std::move(own));
        }
        m_name.assign(m_descent.name(m_descent.depth()));
        m_descent.leave();
        if (!reopened())
            return false;
        if (!level.whole) {
            // Something in it stays, so it stays too, and so does every folder above.
            m_levels.back().whole = false;
            return true;
        }
        return removeFolder(m_name.c_str());
    }

    /// This walk is done with the folder of `level`, open as `own`, which it does not remove
    /// from an open parent of its own: a shared folder is released, and the job's own folder
    /// is removed from the shared folder it lies in, opened through ".." of it. False when
    /// the walk ends.
    bool finish(const Level& level, Descriptor own) {
        if (level.shared) {
            if (!level.whole)
                level.shared->whole.store(false, std::memory_order_relaxed);
            return release(level.shared, std::move(own));
        }
        SharedFolder* const parent = m_job->parent;
        Descriptor parentFd;
        if (!level.whole) {
            parent->whole.store(false, std::memory_order_relaxed);
            return release(parent, std::move(parentFd));
        }
        if (const int error = openParent(own.get(), parent->device, parent->inode, parentFd)) {
            failedUntold(error);
            return false;
        }
        own.reset();
        if (::unlinkat(parentFd.get(), m_job->name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            const int error = errno;
            WalkOrder order(m_job->order);
            if (m_run.ordered())
                order.push_back(kAfterEntries);
            if (!failed(error, m_job->path, std::move(order)))
                return false;
            parent->whole.store(false, std::memory_order_relaxed);
        } else {
            m_run.counted();
        }
        return release(parent, std::move(parentFd));
    }

    /// This walk is done in `shared`, open as `fd` (or not, when it is no longer whole).
    /// The last walk done in a folder removes it, from its parent opened through "..", and
    /// then is done in the parent too. False when the walk ends.
    bool release(SharedFolder* shared, Descriptor fd) {
        while (shared->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            SharedFolder* const parent = shared->parent;
            if (!parent)
                return true; // the top: the caller removes it
            Descriptor parentFd;
            if (shared->whole.load(std::memory_order_relaxed)) {
                const int error =
                    fd.open() ? openParent(fd.get(), parent->device, parent->inode, parentFd)
                              : EBADF;
                if (error != 0) {
                    failedUntold(error);
                    return false;
                }
                fd.reset();
                if (::unlinkat(parentFd.get(), shared->name.c_str(), AT_REMOVEDIR) != 0 &&
                    errno != ENOENT) {
                    const int failure = errno;
                    WalkOrder order(shared->order);
                    if (m_run.ordered())
                        order.push_back(kAfterEntries);
                    if (!m_call.keepGoing()) {
                        m_run.end(failure, &shared->path, std::move(order));
                        return false;
                    }
                    m_run.tell(failure, shared->path, std::move(order));
                    parent->whole.store(false, std::memory_order_relaxed);
                } else {
                    m_run.counted();
                }
            } else {
                parent->whole.store(false, std::memory_order_relaxed);
            }
            shared = parent;
            fd = std::move(parentFd);
        }
        return true;
    }

    RemovalRun& m_run;
    TreeCall& m_call;
    RemovePool* const m_pool;
    RemoveJob* m_job = nullptr;
    posixwalk::Descent m_descent;
    std::vector<Level> m_levels; ///< one per folder of the descent
    std::string m_name;          ///< the name of the folder being left
    std::string m_failedPath;    ///< the folder whose read failed
};

/// Removes what is inside the open folder `top`; 0 or the error that stopped it (the top's
/// own removal is the caller's).
int removeContents(Descriptor top, std::wstring_view text, TreeCall& call) {
    RemovalRun run(text, call);
    struct stat st {};
    if (::fstat(top.get(), &st) != 0)
        return errno;
    run.top().device = st.st_dev;
    run.top().inode = st.st_ino;
    RemoveJob job;
    job.fd = std::move(top);
    runJobs(
        threadsFor(call.threads(), kDescriptorsPerWorker), std::move(job),
        [&run](RemovePool* pool, RemoveJob& next) { RemovalWalk(run, pool).run(next); }, &call);
    return run.outcome();
}

int removeTreeAt(const char* path, std::wstring_view text, TreeCall& call) {
    int lastError = ENOTDIR;
    for (int attempt = 0; attempt < kReplacedRetries; ++attempt) {
        struct stat st {};
        if (::fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
        if (!S_ISDIR(st.st_mode)) {
            if (::unlink(path) == 0 || errno == ENOENT)
                return 0;
            if (errno != EISDIR)
                return errno;
            continue;
        }
        Descriptor fd(::open(path, kFolderFlags));
        if (!fd.open()) {
            if (errno == ENOENT)
                return 0;
            if (errno != ENOTDIR && errno != ELOOP)
                return errno;
            lastError = errno;
            continue; // replaced by a link or a file since the status query
        }
        if (const int error = removeContents(std::move(fd), text, call))
            return error; // what holds a failure stays
        if (::rmdir(path) == 0 || errno == ENOENT)
            return 0;
        return errno;
    }
    return lastError;
}

} // namespace

void removeTree(const bfs::path& path, std::wstring_view text, std::error_code& ec,
                TreeCall& call) {
    ec.clear();
    if (const int error = removeTreeAt(path.c_str(), text, call))
        ec = systemError(error);
}

} // namespace Tavrin::Voxmere::Foundation::detail
