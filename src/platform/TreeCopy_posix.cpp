// The tree copy on POSIX, relative to open folders on both sides.
//
// Every source folder is opened relative to its parent's descriptor and every destination
// folder is created (mkdirat) and opened relative to its parent's; files are copied between
// the two descriptors by name (posixcopy::copyFileAt). So a tree of any depth is copied, and
// no text conversion or status query is spent per file: the type that the folder listing gives
// decides (one status query only for links and for file systems that do not say).
//
// The source side is the walks' bounded descent (FolderDescent_posix.h): each folder is read
// completely when the walk enters it, depth first in enumeration order, and only the deepest
// few folders keep their descriptors. Beside each folder of the descent the copy keeps the
// destination folder it copies into (TargetFolder), whose descriptor is kept open for the same
// folders. On the way back up, a destination folder that lost its descriptor gets it back as
// ".." of the folder being left, or else by name from the nearest open destination folder,
// one name at a time with O_NOFOLLOW; either way only when it is still the folder it was
// (device and inode), as the descent checks the source folders it opens again. A folder that
// is no longer the one it was moved while the copy ran: the rest of it is not copied, and that
// is one failure.
//
// Guards, as on every host: a folder that is already on the current descent (a link back to
// an ancestor, any cycle of links) is not entered again, and the destination and every folder
// the copy creates are never walked, so that a destination inside the source is left out.
// The destination side never follows a link: its folders are opened with O_NOFOLLOW relative
// to their parents, and a file is never written through a link (TargetLink::refuse), so a
// link found in the destination fails its entry and nothing outside the destination changes.
//
// Workers. The work for one folder (read it, then copy or enter each entry) depends only on
// that folder's two descriptors and its ancestry, so subfolders are handed to a WorkerPool:
// a job is one open pair of folders, its destination already created, with its ancestry
// (FolderAncestry.h). Each worker copies whole subtrees with a descent of its own whose top is
// its job's folder. The destination and the folders the copy created are claimed in one set
// shared by all (ClaimedFolders.h), whose creations make sure that a folder of the copy is
// never walked, however the workers' steps interleave. With an installed file protocol, one
// core, or few descriptors the copy runs on the calling thread.
#include "internal/ClaimedFolders.h"
#include "internal/Diagnostics.h"
#include "internal/FolderAncestry.h"
#include "internal/ModuleState.h"
#include "internal/NativePath.h"
#include "internal/TreeCopy.h"
#include "internal/WalkEnding.h"
#include "internal/WalkMessages.h"
#include "internal/WorkerPool.h"

#include "FileCopy_posix.h"
#include "FolderDescent_posix.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <cerrno>
#include <cstdint>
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

using posixwalk::Descent;
using posixwalk::Descriptor;
using posixwalk::Entry;
using walkmessages::kCreateError;
using walkmessages::kOpenError;
using walkmessages::kReadError;

/// Folders of the source (links followed) and of the destination (never through a link).
constexpr int kSourceFolderFlags = posixwalk::kFolderOpenFlags;
constexpr int kTargetFolderFlags = posixwalk::kFolderOpenFlags | O_NOFOLLOW;
/// Folders below the top whose descriptors stay open (two each): in a serial copy, and in
/// each worker's descent of a parallel one.
constexpr std::size_t kOpenLevels = 64;
constexpr std::size_t kWorkerOpenLevels = 8;
/// Descriptors a copy worker holds at most: its descent's (its top and kWorkerOpenLevels
/// below, two each), a pair being opened or passed on while reopening, the folder reader's
/// copy of the folder it reads (where it reads with readdir), the file copy's (source,
/// destination, the new hidden file of a replacement), and its share of the pool's queue (two
/// jobs per worker, two descriptors each).
constexpr std::size_t kDescriptorsPerWorker = 2 * (kWorkerOpenLevels + 1) + 2 + 1 + 3 + 4;

FileIdentity identityOf(const struct stat& st) noexcept {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), 0,
                        static_cast<std::uint64_t>(st.st_ino)};
}

/// The reason in errno.
std::error_code lastErrno() noexcept {
    return systemError(errno);
}

/// The failure that ends a copy, thrown inside a worker's walk: what the caller is given as a
/// filesystem_error (the message, the native path and the reason), with the failure the
/// caller's thread records for it (the workers' own records are not the caller's).
struct CopyError {
    const char* what;
    std::string path;
    std::error_code code;
    std::wstring text;
    WalkOrder order; ///< where the walk met it
};

/// One folder to copy with everything below it: both folders open, the destination created
/// (or found) and claimed when the copy created it.
struct CopyJob {
    Descriptor source;
    Descriptor target;
    std::string path; ///< the source folder's native path (the operand's, then names)
    FileIdentity sourceId;
    FileIdentity targetId;
    FolderAncestry self; ///< this folder and the source folders above it
    WalkOrder order;     ///< its place in the walk (empty for the copy's top)
    bool fresh = false;  ///< the copy created the destination folder: no file is there yet
};

/// What the workers of one copy share: the operands, the result, the first failure, and the
/// folders claimed.
class CopyRun {
public:
    CopyRun(bool replace, const VxString& from, const VxString& to, const bfs::path& source,
            const bfs::path& target, TreeCall& treeCall)
        : overwrite(replace), fromText(pathText(from)), toText(pathText(to)),
          sourcePath(source.native()), targetPath(target.native()), call(treeCall),
          m_belowStart(sourcePath.size() +
                       (!sourcePath.empty() && sourcePath.back() == '/' ? 0 : 1)) {}

    const bool overwrite;
    const std::wstring fromText;
    const std::wstring toText;
    const std::string sourcePath;
    const std::string targetPath;
    TreeCall& call;
    /// The destination and the folders this copy created: never walked.
    ClaimedFolders claimed;

    bool ok() const noexcept { return m_ok.load(std::memory_order_relaxed); }

    /// An entry below could not be copied (or, with keepGoing, a folder read or created): the
    /// result becomes false, the failure goes to the call, and the walk goes on.
    void fail(const std::error_code& code, std::wstring_view text, WalkOrder order) {
        m_ok.store(false, std::memory_order_relaxed);
        call.fail(code ? code : systemError(EIO), text, std::move(order));
    }

    /// The failure that ends the copy: the first in walk order.
    WalkEnding<CopyError> ending;

    /// The native path in the destination of the source entry `path` (a descent's path).
    std::string targetOf(const std::string& path) const {
        std::string target(targetPath);
        if (path.size() > m_belowStart)
            target.append("/").append(path, m_belowStart, std::string::npos);
        return target;
    }
    /// The caller's text for the source entry `path`, or for its copy with `atTarget`.
    std::wstring textOf(const std::string& path, bool atTarget) const {
        std::wstring text(atTarget ? toText : fromText);
        if (path.size() > m_belowStart)
            appendEntryName(text, path.data() + m_belowStart, path.size() - m_belowStart);
        return text;
    }

private:
    const std::size_t m_belowStart; ///< where the names below the top start in a path
    std::atomic<bool> m_ok{true};
};

using CopyPool = JobPool<CopyJob>;

/// The destination folder that a folder of the source descent is copied into.
struct TargetFolder {
    Descriptor fd; ///< closed while its source folder's is (far above the deepest)
    FileIdentity id;
    FileIdentity sourceId;
    FolderAncestry self; ///< made when a job below needs it (always for the top)
    bool fresh = false;  ///< the copy created it
};

/// ".." of the open folder `child`, when that is the folder `expected`; otherwise -1.
int parentIfSame(int child, const FileIdentity& expected) {
    Descriptor parent(::openat(child, "..", kTargetFolderFlags));
    struct stat st;
    if (!parent.open() || ::fstat(parent.get(), &st) != 0 || identityOf(st) != expected)
        return -1;
    return parent.release();
}

/// Copies one job's folder and everything below it that it does not hand to another worker.
class FolderCopy {
public:
    FolderCopy(CopyRun& run, CopyPool* pool)
        : m_run(run), m_pool(pool), m_openLevels(pool ? kWorkerOpenLevels : kOpenLevels),
          m_source(m_openLevels, kSourceFolderFlags) {}

    void run(CopyJob& job) {
        m_order = std::move(job.order);
        if (m_run.call.cancelled() || m_run.ending.endedBefore(m_order))
            return;
        m_above = job.self;
        try {
            m_source.path() = std::move(job.path);
            enter(job.source, nullptr,
                  TargetFolder{std::move(job.target), job.targetId, job.sourceId,
                               std::move(job.self), job.fresh});
            walk();
        } catch (const CopyError& error) {
            // Thrown on the caller's thread, if it is the first in walk order.
            m_run.ending.end(error, error.order);
        }
    }

private:
    void walk() {
        Entry entry{};
        while (!m_source.empty()) {
            if ((m_pool && m_pool->stopping()) || m_run.call.cancelled())
                return; // another worker failed, or the caller cancelled: the copy ends
            m_run.call.tick();
            if (!m_source.next(entry)) {
                leave();
                continue;
            }
            switch (entry.type) {
            case DT_DIR:
                descend(entry);
                break;
            case DT_REG:
                copyFile(entry);
                break;
            case DT_FIFO:
            case DT_SOCK:
            case DT_CHR:
            case DT_BLK:
                break; // never opened: opening some of them blocks or has effects
            default: {
                // A link (followed) or a file system that does not give types.
                struct stat st;
                if (::fstatat(m_source.descriptor(), entry.name, &st, 0) != 0) {
                    // Vanished, a link to nothing, a link cycle: nothing to copy.
                    if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
                        fail(lastErrno(), entry);
                } else if (S_ISDIR(st.st_mode)) {
                    descend(entry);
                } else if (S_ISREG(st.st_mode)) {
                    copyFile(entry);
                }
                break;
            }
            }
        }
    }

    void copyFile(const Entry& entry) {
        std::error_code error;
        unsigned long long bytes = 0;
        bool atTarget = false;
        const bool counting = m_run.call.watched();
        const TargetFolder& target = m_targets.back();
        const CopyOutcome outcome = posixcopy::copyFileAt(
            m_source.descriptor(), entry.name, target.fd.get(), entry.name, m_run.overwrite, error,
            counting ? &bytes : nullptr, TargetLink::refuse, &atTarget, target.fresh);
        if (outcome == CopyOutcome::failed) {
            fail(error, entry, atTarget);
        } else if (outcome == CopyOutcome::copied && counting) {
            m_run.call.count(1, bytes);
            m_run.call.tickNow(); // a file may take long
        }
    }

    /// Enters the subfolder `entry` of the current folder, or hands it to another worker: may
    /// change the current folder.
    void descend(const Entry& entry) {
        Descriptor source(::openat(m_source.descriptor(), entry.name, kSourceFolderFlags));
        if (!source.open()) {
            if (errno == ENOENT)
                return; // vanished
            if (errno == ENOTDIR) {
                copyFile(entry); // replaced by a file meanwhile
                return;
            }
            folderFailed(kOpenError, lastErrno(), entry, false);
            return;
        }
        struct stat st;
        if (::fstat(source.get(), &st) != 0) {
            folderFailed(kOpenError, lastErrno(), entry, false);
            return;
        }
        const FileIdentity sourceId = identityOf(st);
        const int sourceFd = source.get();
        const auto parentOf = [sourceFd](FileIdentity& parent) {
            struct stat up;
            if (::fstatat(sourceFd, "..", &up, 0) != 0)
                return false;
            parent = identityOf(up);
            return true;
        };
        if (m_run.claimed.claimed(sourceId, parentOf) || onDescent(sourceId))
            return;

        TargetFolder target;
        target.sourceId = sourceId;
        {
            const TargetFolder& parent = m_targets.back();
            ClaimedFolders::Creation creation(m_run.claimed, &parent.id);
            target.fresh = ::mkdirat(parent.fd.get(), entry.name, 0777) == 0;
            if (!target.fresh && errno != EEXIST) {
                folderFailed(kCreateError, lastErrno(), entry, true);
                return;
            }
            // An existing destination folder is merged into only when it is a real folder: a
            // link there is never followed, so nothing outside the destination is written.
            target.fd.reset(::openat(parent.fd.get(), entry.name, kTargetFolderFlags));
            struct stat made;
            if (!target.fd.open() || ::fstat(target.fd.get(), &made) != 0) {
                // a link, or something else than a folder, is there
                fail(lastErrno(), entry, true);
                return;
            }
            target.id = identityOf(made);
            creation.end(target.fresh ? &target.id : nullptr);
        }

        if (m_pool && m_pool->wouldTake()) {
            CopyJob job{std::move(source),
                        std::move(target.fd),
                        m_source.pathOf(entry),
                        sourceId,
                        target.id,
                        FolderAncestry(ancestry(), sourceId),
                        m_source.order(m_order, false),
                        target.fresh};
            if (m_pool->offer(job))
                return;
            source = std::move(job.source);
            target.fd = std::move(job.target);
            target.self = std::move(job.self);
        }
        std::string& path = m_source.path();
        const std::size_t pathSize = path.size();
        path.append(entry.name, entry.size);
        if (!enter(source, &st, std::move(target)))
            path.resize(pathSize);
    }

    /// Reads the source folder open as `source`, whose path the descent's path now holds
    /// (`identity`: its status, when known), and makes it the current folder with its copy
    /// `target`. False when it is not entered: it has no entries, or it could not be read (a
    /// failure, or thrown: readFailed()).
    bool enter(Descriptor& source, const struct stat* identity, TargetFolder target) {
        std::error_code error;
        const bool top = m_source.empty();
        const bool entered = m_source.enter(source, 0, identity, error);
        if (entered) {
            if (top)
                m_source.markRoot();
            error = m_source.readError();
        }
        // A folder removed after it was opened reads as gone: it vanished, like any entry that
        // goes while the walk runs.
        if (error && error != std::errc::no_such_file_or_directory) {
            // A folder that cannot be read whole is not copied at all.
            // Its place: the entry its parent gave last (none above a job's folder).
            WalkOrder place = m_source.order(m_order, false);
            const std::string path = entered ? m_source.folderPath() : m_source.path();
            if (entered) {
                place.pop_back();
                m_source.leave();
            }
            readFailed(error, path, std::move(place));
            return false;
        }
        if (!entered)
            return false;
        m_targets.push_back(std::move(target));
        // The destination folders keep their descriptors where the source folders do.
        const std::size_t deepest = m_targets.size() - 1;
        if (deepest > m_openLevels)
            m_targets[deepest - m_openLevels].fd.reset();
        return true;
    }

    /// Leaves the current folder for its parent, and that one too when it cannot be reached
    /// again (moved while the copy ran; one failure).
    void leave() {
        for (;;) {
            if (m_targets.size() > 1) {
                TargetFolder& parent = m_targets[m_targets.size() - 2];
                const TargetFolder& child = m_targets.back();
                if (!parent.fd.open() && child.fd.open())
                    parent.fd.reset(parentIfSame(child.fd.get(), parent.id));
            }
            m_targets.pop_back();
            m_source.leave();
            if (m_source.empty())
                return;
            const std::error_code error = reopen();
            if (!error)
                return;
            WalkOrder place = m_source.order(m_order, false);
            place.pop_back();
            m_run.fail(error, m_run.textOf(m_source.folderPath(), false), std::move(place));
        }
    }

    /// Makes sure that both folders of the current level are open: no error, or the one that
    /// keeps one of them closed (ESTALE: it is no longer the folder it was).
    std::error_code reopen() {
        if (m_source.descriptor() < 0)
            return lastErrno();
        TargetFolder& current = m_targets.back();
        if (current.fd.open())
            return {};
        // By name from the nearest open destination folder (the top is), one name at a time.
        std::size_t from = m_targets.size() - 1;
        while (!m_targets[from].fd.open())
            --from;
        Descriptor passed;
        int parent = m_targets[from].fd.get();
        for (std::size_t depth = from + 1; depth < m_targets.size(); ++depth) {
            const std::string name(m_source.name(depth));
            Descriptor fd(::openat(parent, name.c_str(), kTargetFolderFlags));
            struct stat st;
            if (!fd.open() || ::fstat(fd.get(), &st) != 0)
                return lastErrno();
            if (identityOf(st) != m_targets[depth].id)
                return systemError(ESTALE);
            passed = std::move(fd);
            parent = passed.get();
        }
        current.fd = std::move(passed);
        return {};
    }

    /// Whether a folder of this descent, or one above the job's folder, has identity `id`.
    bool onDescent(const FileIdentity& id) const {
        for (const TargetFolder& level : m_targets) {
            if (level.sourceId == id)
                return true;
        }
        return m_above.contains(id);
    }

    /// The ancestry of the current folder, made for the levels that lack it.
    const FolderAncestry& ancestry() {
        std::size_t from = m_targets.size() - 1;
        while (!m_targets[from].self)
            --from; // the top has it
        for (++from; from < m_targets.size(); ++from)
            m_targets[from].self =
                FolderAncestry(m_targets[from - 1].self, m_targets[from].sourceId);
        return m_targets.back().self;
    }

    /// The entry `entry` of the current folder could not be copied: the result becomes false,
    /// the walk goes on. `atTarget` names the destination's entry rather than the source's.
    void fail(const std::error_code& error, const Entry& entry, bool atTarget = false) {
        m_run.fail(error, m_run.textOf(m_source.pathOf(entry), atTarget),
                   m_source.order(m_order, false));
    }

    /// The subfolder `entry` of the current folder cannot be opened or created: with
    /// keepGoing one failure, and the walk goes on without it; otherwise the copy ends
    /// (thrown).
    void folderFailed(const char* what, const std::error_code& error, const Entry& entry,
                      bool atTarget) {
        const std::string path = m_source.pathOf(entry);
        WalkOrder place = m_source.order(m_order, false);
        if (m_run.call.keepGoing()) {
            m_run.fail(error, m_run.textOf(path, atTarget), std::move(place));
            return;
        }
        throw CopyError{what, atTarget ? m_run.targetOf(path) : path, error,
                        m_run.textOf(path, atTarget), std::move(place)};
    }

    /// The source folder `path`, at `place` in the walk, cannot be read: as folderFailed().
    /// The copy's top (the only folder with an empty place) always ends the copy, and the
    /// failure recorded for it leaves the operand unnamed.
    void readFailed(const std::error_code& error, const std::string& path, WalkOrder place) {
        const bool copyTop = place.empty();
        if (!copyTop && m_run.call.keepGoing()) {
            m_run.fail(error, m_run.textOf(path, false), std::move(place));
            return;
        }
        throw CopyError{kReadError, path, error,
                        copyTop ? std::wstring() : m_run.textOf(path, false), std::move(place)};
    }

    CopyRun& m_run;
    CopyPool* const m_pool;
    const std::size_t m_openLevels;
    /// The job's folder and the source folders above it.
    FolderAncestry m_above;
    WalkOrder m_order; ///< the place of the job's folder in the walk
    /// The source side; m_targets holds the destination folder of each of its folders.
    Descent m_source;
    std::vector<TargetFolder> m_targets;
};

Descriptor openFolderOrThrow(const bfs::path& path, const VxString& text) {
    Descriptor fd(::open(path.c_str(), kSourceFolderFlags));
    if (!fd.open()) {
        const std::error_code error = lastErrno();
        recordFailure(error, pathText(text));
        throw walkmessages::walkError(kOpenError, path, error);
    }
    return fd;
}

FileIdentity identityOrThrow(const Descriptor& fd, const bfs::path& path, const VxString& text) {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        const std::error_code error = lastErrno();
        recordFailure(error, pathText(text));
        throw walkmessages::walkError(kOpenError, path, error);
    }
    return identityOf(st);
}

} // namespace

bool copyTree(const VxString& from, const VxString& to, bool overwrite, TreeCall& call) {
    const bfs::path source = toNative(from);
    boost::system::error_code ec; // Boost.Filesystem's
    const bfs::file_status status = bfs::status(source, ec);
    if (status.type() != bfs::directory_file) {
        if (ec)
            recordFailure(fromBoost(ec), pathText(from));
        else
            recordFailure(status.type() == bfs::file_not_found
                              ? std::errc::no_such_file_or_directory
                              : std::errc::not_a_directory,
                          pathText(from));
        return false;
    }
    const bfs::path target = toNative(to);
    const bool created = !bfs::exists(target);
    try {
        if (created && !bfs::create_directory(target)) {
            recordFailure(std::errc::file_exists, pathText(to));
            return false;
        }
    } catch (const bfs::filesystem_error& error) {
        recordFailure(walkmessages::codeOf(error), pathText(to));
        throw;
    }
    CopyJob top;
    top.fresh = created;
    top.source = openFolderOrThrow(source, from);
    top.target = openFolderOrThrow(target, to);
    top.sourceId = identityOrThrow(top.source, source, from);
    top.targetId = identityOrThrow(top.target, target, to);
    if (top.sourceId == top.targetId) {
        // Onto itself every file exists already: without overwrite each is skipped and the
        // copy is done; with it, each would be copied onto itself, which a copy never does.
        if (!overwrite)
            return true;
        recordFailure(std::errc::invalid_argument, pathText(to));
        return false;
    }
    top.self = FolderAncestry(FolderAncestry(), top.sourceId);
    top.path = source.native();
    CopyRun run(overwrite, from, to, source, target, call);
    run.claimed.claim(top.targetId);

    // With a protocol installed, the library's work stays on the caller's thread.
    const std::size_t threads = g_protocol ? 1 : threadsFor(call.threads(), kDescriptorsPerWorker);
    runJobs(
        threads, std::move(top),
        [&run](CopyPool* pool, CopyJob& job) { FolderCopy(run, pool).run(job); }, &call);
    if (const CopyError* error = run.ending.failure()) {
        call.failFinally(error->code, error->text, error->order);
        throw walkmessages::walkError(error->what, bfs::path(error->path), error->code);
    }
    return run.ok() && !call.cancelled();
}

} // namespace Tavrin::Voxmere::Foundation::detail
