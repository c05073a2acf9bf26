// The tree copy on Windows, on the walks' enumeration (FolderEnumeration_win.h).
//
// The walk goes one folder at a time, depth first in enumeration order, and copies every
// non-folder with the one file copy (internal/FileCopy.h). Every path is built from the
// caller's text and handed to Windows through the native-path boundary, so a tree deeper than
// MAX_PATH below a short root is copied whole, and every error names the caller's text. It
// keeps its levels on the heap rather than on the call stack, and reads each folder's entries
// completely before it copies them, so that neither the stack nor the number of open handles
// grows with the depth of the tree. Two guards keep it finite:
// - a folder that is already on the current descent (same file identity) is not descended
//   again, so a link back to an ancestor or any cycle of links is copied once;
// - the destination and every folder the copy creates are never walked, so a destination
//   inside the source is left out of the copy instead of being copied into itself.
// The destination side never follows a reparse point: a destination folder is merged into only
// when it is a real folder, and a file is never written through a link (TargetLink::refuse);
// a link found in the destination fails its entry, and nothing outside the destination changes.
//
// Workers. The copy hands subfolders to a WorkerPool (WorkerPool.h), as the size walk does:
// a subfolder is checked against both guards and its destination folder exists before it is
// queued, and each worker copies whole subtrees with a descent of its own. A queued folder
// carries its ancestry (FolderAncestry.h), the folders above it shared with the descent it
// came from, so the first guard asks exactly what the serial walk asks, and its place in the
// walk. The destination and the folders the copy created are claimed in one set shared by all
// (ClaimedFolders.h), each created within a Creation: a worker that meets the new folder in
// the source (a destination inside the source) can read its identity only once it exists, and
// when it does not find it claimed it waits for the creations under way before it looked, so
// it always finds it there. A queued folder holds no handle; a worker holds one enumeration at
// a time and the handles of one file copy. The result is the serial walk's: false when any
// file below could not be copied, and the failure recorded for the caller is the one the
// serial walk would have met first (compared by place in the walk's order); the first
// exception of any worker stops the others and reaches the caller once all are joined. With an
// external file protocol installed the copy stays on the caller's thread.
#include "internal/ClaimedFolders.h"
#include "internal/Diagnostics.h"
#include "internal/Facade.h"
#include "internal/FileCopy.h"
#include "internal/FileIdentity.h"
#include "internal/FolderAncestry.h"
#include "internal/ModuleState.h"
#include "internal/TreeCopy.h"
#include "internal/WalkEnding.h"
#include "internal/WalkMessages.h"
#include "internal/WorkerPool.h"

#include "FolderEnumeration_win.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail {

namespace {

using namespace winfs;

constexpr const char* kOperation = "VxFileSystem::copyFolderRecursively";
using walkmessages::kCreateError;
using walkmessages::kOpenError;
using walkmessages::kReadError;
using walkmessages::kStatusError;

[[noreturn]] void raise(const char* what, const std::wstring& path, const error_code& error) {
    recordFailure(error, path);
    throw walkmessages::walkError(what, bfs::path(path), error);
}

/// What the caller's text `path` is, links followed: not_found, a folder, or anything else.
bfs::file_type typeOf(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(toNativeString(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const error_code ec = lastError();
        if (isNotFound(ec))
            return bfs::file_not_found;
        raise(kStatusError, path, ec);
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return typeOfAttributes(attributes);
    error_code ec;
    const Followed target = follow(path, ec);
    if (ec)
        raise(kStatusError, path, ec);
    return target.type;
}

FileIdentity identityOrThrow(const std::wstring& path) {
    error_code ec;
    const FileIdentity id = identityOf(bfs::path(toNativeString(path)), ec);
    if (ec)
        raise(kOperation, path, ec);
    return id;
}

/// Creates the folder `path` (its parent must exist); false when something exists there
/// already. Any other failure throws.
bool createFolder(const std::wstring& path) {
    if (::CreateDirectoryW(toNativeString(path).c_str(), nullptr))
        return true;
    const error_code ec = lastError();
    if (ec.value() == ERROR_ALREADY_EXISTS)
        return false;
    raise(kCreateError, path, ec);
}

/// One entry of a source folder, as it was enumerated.
struct Entry {
    std::wstring name;
    bool folder; ///< a folder, or a link that may lead to one (asked again when met)
};

/// The entries of the folder whose entries are named `prefix` + name, in enumeration order.
std::vector<Entry> entriesOf(const std::wstring& prefix, const std::wstring& shown) {
    std::vector<Entry> entries;
    Enumeration folder;
    error_code ec;
    if (!folder.open(prefix, ec)) {
        if (ec)
            raise(kOpenError, shown, ec);
        return entries;
    }
    do {
        const WIN32_FIND_DATAW& data = folder.data();
        const bool link = isLink(data);
        entries.push_back(Entry{data.cFileName, link || typeOfAttributes(data.dwFileAttributes) ==
                                                            bfs::directory_file});
    } while (folder.next(ec));
    if (ec)
        raise(kReadError, shown, ec);
    return entries;
}

/// One folder to copy with everything below it: checked by both guards, its destination
/// folder exists, its entries are not read yet.
struct FolderJob {
    std::wstring source; ///< caller's text
    VxString destination;
    FolderAncestry ancestry; ///< the folder itself, then the folders above it
    WalkOrder order;         ///< its place in the walk (empty for the copy's top)
};

/// A destination folder appeared between the check for it and its creation: the whole copy
/// ends with false, without a failure of its own.
struct Abandoned {};

/// What the workers of one copy share.
class CopyRun {
public:
    CopyRun(bool overwriting, const FileIdentity& destination, TreeCall& treeCall)
        : overwrite(overwriting), call(treeCall) {
        m_ours.claim(destination);
    }

    const bool overwrite;
    TreeCall& call;

    /// Whether the folder `id` is the destination or one that this copy created. Which
    /// folder a source folder is in is not asked here: the creations under way are waited for.
    bool ours(const FileIdentity& id) {
        return m_ours.claimed(id, [](FileIdentity&) { return false; });
    }

    /// Creates the destination folder `target` and claims it; false when something exists
    /// there already. Any other failure throws.
    bool createOurs(const std::wstring& target) {
        // From before the folder exists until it is claimed (see the top of the file).
        ClaimedFolders::Creation creation(m_ours, nullptr);
        if (!createFolder(target))
            return false;
        const FileIdentity made = identityOrThrow(target);
        creation.end(&made);
        return true;
    }

    /// An entry could not be copied: the result becomes false, and the call is told (in the
    /// serial walk's order, the first one recorded for the caller).
    void fileFailed(WalkOrder order, const error_code& ec, const std::wstring& path) {
        m_failed.store(true, std::memory_order_relaxed);
        call.fail(ec, path, std::move(order));
    }

    /// The result.
    bool finish() const { return !m_failed.load(std::memory_order_relaxed); }

    /// The failure that ends the copy: the first in walk order.
    WalkEnding<bfs::filesystem_error> ending;

    /// On the caller's thread, once the walk is over: tells the call of the failure that
    /// ended the copy and throws it; nothing when none did.
    void throwEnding() {
        const bfs::filesystem_error* const error = ending.failure();
        if (!error)
            return;
        call.failFinally(walkmessages::codeOf(*error), error->path1().native(), ending.order());
        throw bfs::filesystem_error(*error);
    }

private:
    /// The destination and the folders this copy created: never walked.
    ClaimedFolders m_ours;
    std::atomic<bool> m_failed{false};
};

using CopyPool = JobPool<FolderJob>;

/// Copies one job's folder and all below it that it does not hand to another worker.
class Copier {
public:
    Copier(CopyRun& run, CopyPool* pool) : m_run(run), m_pool(pool) {}
    Copier(const Copier&) = delete;
    Copier& operator=(const Copier&) = delete;

    void run(FolderJob& job) {
        m_order = std::move(job.order);
        if (m_run.call.cancelled() || m_run.ending.endedBefore(m_order))
            return;
        try {
            push(std::move(job.source), std::move(job.destination), std::move(job.ancestry));
        } catch (const bfs::filesystem_error& error) {
            m_run.ending.end(error, m_order);
            return;
        }
        walk();
    }

private:
    struct Level {
        std::wstring source; ///< caller's text
        VxString destination;
        FolderAncestry folder;
        std::vector<Entry> entries;
        std::size_t next = 0;
    };

    /// The place in the walk of the entry that the first `levels` levels of the descent took
    /// last (that of the deepest one's entry, for all levels).
    WalkOrder orderOf(std::size_t levels) const {
        WalkOrder order(m_order);
        for (std::size_t i = 0; i < levels; ++i)
            order.push_back(static_cast<std::uint32_t>(m_levels[i].next - 1));
        return order;
    }

    void push(std::wstring source, VxString destination, FolderAncestry folder) {
        std::vector<Entry> entries = entriesOf(folderPrefix(source), source);
        m_levels.push_back(Level{std::move(source), std::move(destination), std::move(folder),
                                 std::move(entries)});
    }

    void walk() {
        while (!m_levels.empty()) {
            if ((m_pool && m_pool->stopping()) || m_run.call.cancelled())
                return; // another worker failed, or the caller cancelled: the copy ends
            m_run.call.tick();
            Level& level = m_levels.back();
            if (level.next == level.entries.size()) {
                m_levels.pop_back();
                continue;
            }
            const Entry& entry = level.entries[level.next++];
            std::wstring entryPath = folderPrefix(level.source) + entry.name;
            VxString target = VxFileSystem::combine(level.destination, VxString(entry.name));
            const std::size_t depth = m_levels.size();
            try {
                if (entry.folder && typeOf(entryPath) == bfs::directory_file) {
                    // May add a level: `level` and `entry` are not used after this.
                    descend(std::move(entryPath), std::move(target));
                } else {
                    copyFile(entryPath, target);
                }
            } catch (const bfs::filesystem_error& error) {
                // Thrown on the caller's thread, if it is the first in walk order.
                m_run.ending.end(error, orderOf(depth));
                return;
            }
        }
    }

    /// Copies the entry `source` of the current level to `target`.
    void copyFile(const std::wstring& source, const VxString& target) {
        error_code ec;
        bool atTarget = false;
        const CopyOutcome outcome = copyOneFile(bfs::path(toNativeString(source)), toNative(target),
                                                m_run.overwrite, ec, TargetLink::refuse, &atTarget);
        if (outcome == CopyOutcome::failed)
            m_run.fileFailed(orderOf(m_levels.size()), ec,
                             atTarget ? std::wstring(pathText(target)) : source);
        else if (outcome == CopyOutcome::copied) {
            if (m_run.call.watched()) {
                m_run.call.count(1);
                m_run.call.tickNow(); // a file may take long
            }
        }
    }

    /// Copies the subfolder `source` (the entry the current level took last) into
    /// `destination` as the whole copy does its top: here, or on another worker.
    void descend(std::wstring source, VxString destination) {
        const FileIdentity id = identityOrThrow(source);
        if (m_run.ours(id) || m_levels.back().folder.contains(id))
            return;
        const std::wstring target(pathText(destination));
        const DWORD attributes = ::GetFileAttributesW(toNativeString(target).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const error_code ec = lastError();
            if (!isNotFound(ec))
                raise(kStatusError, target, ec);
            if (!m_run.createOurs(target))
                throw Abandoned{};
        } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // A link is never merged into, so nothing outside the destination is written.
            m_run.fileFailed(orderOf(m_levels.size()), systemError(ERROR_CANT_RESOLVE_FILENAME),
                             target);
            return;
        }
        FolderAncestry folder(m_levels.back().folder, id);
        if (m_pool && m_pool->wouldTake()) {
            FolderJob job{std::move(source), std::move(destination), std::move(folder),
                          orderOf(m_levels.size())};
            if (m_pool->offer(job))
                return;
            source = std::move(job.source);
            destination = std::move(job.destination);
            folder = std::move(job.ancestry);
        }
        if (!m_run.call.keepGoing()) {
            push(std::move(source), std::move(destination), std::move(folder));
            return;
        }
        // Going on past a folder that cannot be read: one failure, the walk goes on.
        try {
            push(source, std::move(destination), folder);
        } catch (const bfs::filesystem_error& error) {
            m_run.fileFailed(orderOf(m_levels.size()), walkmessages::codeOf(error), source);
        }
    }

    CopyRun& m_run;
    CopyPool* const m_pool;
    WalkOrder m_order; ///< the place of the job's folder in the walk
    std::vector<Level> m_levels;
};

} // namespace

bool copyTree(const VxString& from, const VxString& to, bool overwrite, TreeCall& call) {
    const std::wstring source(pathText(from));
    if (typeOf(source) != bfs::directory_file) {
        boost::system::error_code ec; // Boost.Filesystem's
        bfs::status(toNative(source), ec);
        if (ec)
            recordFailure(fromBoost(ec), source);
        else
            recordFailure(std::errc::not_a_directory, source);
        return false;
    }
    const FileIdentity sourceId = identityOrThrow(source);
    const std::wstring target(pathText(to));
    if (typeOf(target) == bfs::file_not_found && !createFolder(target)) {
        recordFailure(std::errc::file_exists, target);
        return false;
    }
    const FileIdentity targetId = identityOrThrow(target);
    if (targetId == sourceId) {
        // Onto itself every file exists already: without overwrite each is skipped and the
        // copy is done; with it, each would be copied onto itself, which a copy never does.
        if (!overwrite)
            return true;
        recordFailure(std::errc::invalid_argument, target);
        return false;
    }

    CopyRun run(overwrite, targetId, call);
    FolderJob top{source, VxString(target), FolderAncestry(FolderAncestry(), sourceId),
                  WalkOrder()};
    // An installed protocol is only ever called from the caller's thread. Windows sets no
    // per-process limit of handles for the budget to keep inside.
    const std::size_t threads = g_protocol ? 1 : threadsFor(call.threads(), 0);
    try {
        runJobs(
            threads, std::move(top),
            [&run](CopyPool* pool, FolderJob& job) { Copier(run, pool).run(job); }, &call);
    } catch (const Abandoned&) {
        return false;
    }
    run.throwEnding();
    return run.finish() && !call.cancelled();
}

} // namespace Tavrin::Voxmere::Foundation::detail
