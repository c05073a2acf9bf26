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
// carries its ancestry, an immutable chain of the folders above it shared with the descent it
// came from, so the first guard asks exactly what the serial walk asks. The folders the copy
// created are one shared set of identities, and a folder is created and entered in that set
// under one lock: a worker that meets the new folder in the source (a destination inside the
// source) can read its identity only once it exists, and asks the set only after that lock is
// released, so it always finds it there. A queued folder holds no handle; a worker holds one
// enumeration at a time and the handles of one file copy. The result is the serial walk's:
// false when any file below could not be copied, and the failure recorded for the caller is
// the one the serial walk would have met first (compared by position in the walk's order);
// the first exception of any worker stops the others and reaches the caller once all are
// joined. With an external file protocol installed the copy stays on the caller's thread.
#include "internal/Diagnostics.h"
#include "internal/Facade.h"
#include "internal/FileCopy.h"
#include "internal/FileIdentity.h"
#include "internal/ModuleState.h"
#include "internal/TreeCopy.h"
#include "internal/WalkMessages.h"
#include "internal/WorkerPool.h"

#include "FolderEnumeration_win.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail {

namespace {

using boost::system::error_code;
using namespace winfs;

constexpr const char* kOperation = "VxFileSystem::copyFolderRecursively";
using walkmessages::kCreateError;
using walkmessages::kOpenError;
using walkmessages::kReadError;
using walkmessages::kStatusError;

[[noreturn]] void raise(const char* what, const std::wstring& path, const error_code& error) {
    recordFailure(error, path);
    throw bfs::filesystem_error(what, bfs::path(path), error);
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

/// A source folder on a descent. Its chain of parents is the descent above it; links are
/// shared by the descents (and the queued folders) below it and never change.
struct Ancestor {
    FileIdentity identity;
    std::size_t position; ///< its index among its parent's entries (0 for the top)
    std::shared_ptr<const Ancestor> parent;
};
using Ancestry = std::shared_ptr<const Ancestor>;

/// One folder to copy with everything below it: checked by both guards, its destination
/// folder exists, its entries are not read yet.
struct FolderJob {
    std::wstring source; ///< caller's text
    VxString destination;
    Ancestry ancestry; ///< the folder itself, then the folders above it
};

/// A destination folder appeared between the check for it and its creation: the whole copy
/// ends with false, without a failure of its own.
struct Abandoned {};

/// Where an entry comes in the serial walk's order: the positions of its folders below the
/// top, then its own. Of two entries, the lexicographically smaller one is met first.
std::vector<std::size_t> positionOf(const Ancestry& folder, std::size_t index) {
    std::vector<std::size_t> position{index};
    for (const Ancestor* at = folder.get(); at && at->parent; at = at->parent.get())
        position.push_back(at->position);
    std::reverse(position.begin(), position.end());
    return position;
}

/// What the workers of one copy share.
class CopyRun {
public:
    CopyRun(bool overwriting, const FileIdentity& destination, TreeCall& treeCall)
        : overwrite(overwriting), call(treeCall) {
        m_ours.insert(destination);
    }

    const bool overwrite;
    TreeCall& call;

    /// Whether the folder `id` is the destination or one that this copy created.
    bool ours(const FileIdentity& id) {
        const std::lock_guard<std::mutex> lock(m_oursMutex);
        return m_ours.count(id) != 0;
    }

    /// Creates the destination folder `target` and counts it as the copy's own; false when
    /// something exists there already. Any other failure throws.
    bool createOurs(const std::wstring& target) {
        // Held from before the folder exists until it is in the set (see the top of the file).
        const std::lock_guard<std::mutex> lock(m_oursMutex);
        if (!createFolder(target))
            return false;
        m_ours.insert(identityOrThrow(target));
        return true;
    }

    /// An entry could not be copied: the result becomes false, and the call is told (in the
    /// serial walk's order, the first one recorded for the caller).
    void fileFailed(const Ancestry& folder, std::size_t index, const error_code& ec,
                    const std::wstring& path) {
        WalkOrder order;
        for (const std::size_t at : positionOf(folder, index))
            order.push_back(static_cast<std::uint32_t>(at));
        m_failed.store(true, std::memory_order_relaxed);
        call.fail(ec, path, std::move(order));
    }

    /// The result.
    bool finish() const { return !m_failed.load(std::memory_order_relaxed); }

    /// A failure that ends the copy, met at `position` in the walk: the first in walk order
    /// is kept (workers meet them in any order); the walks before it go on.
    void end(const bfs::filesystem_error& error, std::vector<std::size_t> position) {
        const std::lock_guard<std::mutex> lock(m_failureMutex);
        if (!m_end || position < m_endPosition) {
            m_end = std::make_unique<bfs::filesystem_error>(error);
            m_endPosition = std::move(position);
        }
        m_ended.store(true, std::memory_order_relaxed);
    }
    /// Whether a failure before `position` in walk order has ended the copy.
    bool endedBefore(const std::vector<std::size_t>& position) {
        if (!m_ended.load(std::memory_order_relaxed))
            return false;
        const std::lock_guard<std::mutex> lock(m_failureMutex);
        return m_endPosition < position;
    }
    /// On the caller's thread, once the walk is over: tells the call of the failure that
    /// ended the copy and throws it; nothing when none did.
    void throwEnding() {
        if (!m_end)
            return;
        WalkOrder order;
        for (const std::size_t at : m_endPosition)
            order.push_back(static_cast<std::uint32_t>(at));
        call.failFinally(m_end->code(), m_end->path1().native(), order);
        throw bfs::filesystem_error(*m_end);
    }

private:
    std::mutex m_oursMutex;
    /// The destination and the folders this copy created: never walked.
    std::unordered_set<FileIdentity, FileIdentityHash> m_ours;
    std::atomic<bool> m_failed{false};
    std::mutex m_failureMutex;
    std::atomic<bool> m_ended{false};
    std::unique_ptr<bfs::filesystem_error> m_end;
    std::vector<std::size_t> m_endPosition;
};

using CopyPool = JobPool<FolderJob>;

/// Copies one job's folder and all below it that it does not hand to another worker.
class Copier {
public:
    Copier(CopyRun& run, CopyPool* pool) : m_run(run), m_pool(pool) {}
    Copier(const Copier&) = delete;
    Copier& operator=(const Copier&) = delete;

    void run(FolderJob& job) {
        const Ancestor& self = *job.ancestry;
        const std::vector<std::size_t> position =
            self.parent ? positionOf(self.parent, self.position) : std::vector<std::size_t>();
        if (m_run.call.cancelled() || m_run.endedBefore(position))
            return;
        try {
            push(std::move(job.source), std::move(job.destination), std::move(job.ancestry));
        } catch (const bfs::filesystem_error& error) {
            m_run.end(error, position);
            return;
        }
        walk();
    }

private:
    struct Level {
        std::wstring source; ///< caller's text
        VxString destination;
        Ancestry folder;
        std::vector<Entry> entries;
        std::size_t next = 0;
    };

    void push(std::wstring source, VxString destination, Ancestry folder) {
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
            const std::size_t index = level.next++;
            const Entry& entry = level.entries[index];
            std::wstring entryPath = folderPrefix(level.source) + entry.name;
            VxString target = VxFileSystem::combine(level.destination, VxString(entry.name));
            const Ancestry folder = level.folder;
            try {
                if (entry.folder && typeOf(entryPath) == bfs::directory_file) {
                    // May add a level: `level` and `entry` are not used after this.
                    descend(std::move(entryPath), std::move(target), index);
                } else {
                    copyFile(entryPath, target, level.folder, index);
                }
            } catch (const bfs::filesystem_error& error) {
                // Thrown on the caller's thread, if it is the first in walk order.
                m_run.end(error, positionOf(folder, index));
                return;
            }
        }
    }

    void copyFile(const std::wstring& source, const VxString& target, const Ancestry& folder,
                  std::size_t index) {
        error_code ec;
        bool atTarget = false;
        const CopyOutcome outcome = copyOneFile(bfs::path(toNativeString(source)), toNative(target),
                                                m_run.overwrite, ec, TargetLink::refuse, &atTarget);
        if (outcome == CopyOutcome::failed)
            m_run.fileFailed(folder, index, ec, atTarget ? std::wstring(pathText(target)) : source);
        else if (outcome == CopyOutcome::copied) {
            if (m_run.call.watched()) {
                m_run.call.count(1);
                m_run.call.tickNow(); // a file may take long
            }
        }
    }

    /// Copies the subfolder `source` (entry `index` of the current level) into `destination`
    /// as the whole copy does its top: here, or on another worker.
    void descend(std::wstring source, VxString destination, std::size_t index) {
        const FileIdentity id = identityOrThrow(source);
        Ancestry parent = m_levels.back().folder;
        if (m_run.ours(id) || onDescent(parent, id))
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
            m_run.fileFailed(
                parent, index,
                error_code(ERROR_CANT_RESOLVE_FILENAME, boost::system::system_category()), target);
            return;
        }
        Ancestry folder = std::make_shared<const Ancestor>(Ancestor{id, index, std::move(parent)});
        if (m_pool && m_pool->wouldTake()) {
            FolderJob job{std::move(source), std::move(destination), std::move(folder)};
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
            m_run.fileFailed(m_levels.back().folder, index, error.code(), source);
        }
    }

    static bool onDescent(const Ancestry& folder, const FileIdentity& id) {
        for (const Ancestor* at = folder.get(); at; at = at->parent.get()) {
            if (at->identity == id)
                return true;
        }
        return false;
    }

    CopyRun& m_run;
    CopyPool* const m_pool;
    std::vector<Level> m_levels;
};

} // namespace

bool copyTree(const VxString& from, const VxString& to, bool overwrite, TreeCall& call) {
    const std::wstring source(pathText(from));
    if (typeOf(source) != bfs::directory_file) {
        boost::system::error_code ec;
        bfs::status(toNative(source), ec);
        if (ec)
            recordFailure(ec, source);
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
    FolderJob top{source, VxString(target),
                  std::make_shared<const Ancestor>(Ancestor{sourceId, 0, nullptr})};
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
