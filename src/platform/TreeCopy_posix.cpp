// The tree copy on POSIX, relative to open folders on both sides.
//
// Every source folder is opened relative to its parent's descriptor and every destination
// folder is created (mkdirat) and opened relative to its parent's; files are copied between
// the two descriptors by name (posixcopy::copyFileAt). No path is ever built for the disk, so
// a tree of any depth is copied, and no text conversion or status query is spent per file:
// the type that the folder listing gives decides (one status query only for links and for
// file systems that do not say).
//
// Each folder's entries are read completely when the walk enters it, and the walk keeps its
// levels on the heap, depth first in enumeration order. At most kOpenLevels levels below the
// top keep their two descriptors open; shallower ones are closed and, when the walk climbs
// back to them, opened again by name from the top and used only when they are still the
// folders they were (device and inode).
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
// a job is one open pair of folders, its destination already created, with its ancestry (the
// source folders above it: a list shared by every job below them and never changed). Each
// worker copies whole subtrees with a descent of its own whose top is its job's folder; the
// folders the copy created are one set shared by all. A worker that meets a folder it did not
// find in that set while another worker is between creating a folder and entering it there
// asks the folder for its parent, and when that is where the creation happens it waits for
// it: a folder of the copy is never walked, however the workers' steps interleave. With an
// installed file protocol, one core, or few descriptors the copy runs on the calling thread.
#include "internal/Diagnostics.h"
#include "internal/ModuleState.h"
#include "internal/NativeChanges.h"
#include "internal/NativePath.h"
#include "internal/TreeCopy.h"
#include "internal/WalkMessages.h"

#include "FileCopy_posix.h"
#include "FolderEntries_posix.h"
#include "internal/WorkerPool.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

namespace bfs = boost::filesystem;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
/// Folders of the destination: never through a link.
constexpr int kTargetFolderFlags = kFolderFlags | O_NOFOLLOW;
/// Levels below the top whose descriptors stay open (two each): in a serial copy, and in
/// each worker's descent of a parallel one.
constexpr std::size_t kOpenLevels = 64;
constexpr std::size_t kWorkerOpenLevels = 8;
/// Descriptors a copy worker holds at most: its descent's (its top and kWorkerOpenLevels
/// below, two each), a pair being opened or passed on while reopening, the file copy's
/// (source, destination, the new hidden file of a replacement), and its share of the pool's
/// queue (two jobs per worker, two descriptors each).
constexpr std::size_t kDescriptorsPerWorker = 2 * (kWorkerOpenLevels + 1) + 2 + 3 + 4;
constexpr std::size_t kListingBuffer = 64 * 1024;
using walkmessages::kCreateError;
using walkmessages::kOpenError;
using walkmessages::kReadError;

using posixwalk::Descriptor;

FileIdentity identityOf(const struct stat& st) noexcept {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), 0,
                        static_cast<std::uint64_t>(st.st_ino)};
}

using posixwalk::isDotOrDotDot;

boost::system::error_code errorCode(int error) {
    return boost::system::error_code(error, boost::system::system_category());
}

/// The exception of a copy, with the failure the caller's thread records for it (the
/// workers' own records are not the caller's). The caller is given a plain filesystem_error.
class CopyError : public bfs::filesystem_error {
public:
    CopyError(const char* what, const std::string& path, int error, std::wstring failedText,
              WalkOrder place = WalkOrder())
        : bfs::filesystem_error(what, bfs::path(path), errorCode(error)),
          text(std::move(failedText)), order(std::move(place)) {}
    std::wstring text;
    WalkOrder order; ///< where the walk met it
};

/// The source folders above a folder of the copy, from the folder itself up to the top: a
/// list that is never changed once made, shared by the jobs of all folders below. Its links
/// are counted, and given up one by one, not by recursion, however long the list.
class Ancestry {
public:
    Ancestry() noexcept = default;
    /// The folder `name` with identity `id`, below `above`.
    Ancestry(const Ancestry& above, const FileIdentity& id, std::string name)
        : m_node(new Node{{1}, above.m_node, id, std::move(name)}) {
        hold(above.m_node);
    }
    Ancestry(const Ancestry& other) noexcept : m_node(other.m_node) { hold(m_node); }
    Ancestry(Ancestry&& other) noexcept : m_node(other.m_node) { other.m_node = nullptr; }
    Ancestry& operator=(Ancestry other) noexcept {
        std::swap(m_node, other.m_node);
        return *this;
    }
    ~Ancestry() { release(m_node); }

    explicit operator bool() const noexcept { return m_node != nullptr; }

    /// Whether a folder above this one (not this one) has identity `id`.
    bool aboveIs(const FileIdentity& id) const noexcept {
        for (const Node* node = m_node ? m_node->parent : nullptr; node; node = node->parent) {
            if (node->id == id)
                return true;
        }
        return false;
    }

    /// The names that lead from the top to this folder, top first.
    std::vector<const std::string*> names() const {
        std::vector<const std::string*> names;
        for (const Node* node = m_node; node; node = node->parent) {
            if (!node->name.empty())
                names.push_back(&node->name);
        }
        std::reverse(names.begin(), names.end());
        return names;
    }

private:
    struct Node {
        std::atomic<std::size_t> links;
        Node* parent;
        FileIdentity id;
        std::string name; ///< empty for the top
    };
    static void hold(Node* node) noexcept {
        if (node)
            node->links.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Node* node) noexcept {
        while (node && node->links.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Node* const parent = node->parent;
            delete node;
            node = parent;
        }
    }

    Node* m_node = nullptr;
};

/// One folder to copy with everything below it: both folders open, the destination created
/// (or found) and known to the run.
struct CopyJob {
    Descriptor source;
    Descriptor target;
    FileIdentity sourceId;
    FileIdentity targetId;
    Ancestry self;      ///< this folder and the source folders above it
    WalkOrder order;    ///< its place in the walk
    bool fresh = false; ///< the copy created the destination folder: no file is there yet
};

/// What the workers of one copy share: the operands, the result, the first failure, and the
/// folders the copy created.
class CopyRun {
public:
    CopyRun(bool replace, const VxString& from, const VxString& to, const bfs::path& source,
            const bfs::path& target, TreeCall& treeCall)
        : overwrite(replace), fromText(pathText(from)), toText(pathText(to)),
          sourcePath(source.native()), targetPath(target.native()), call(treeCall) {}

    const bool overwrite;
    const std::wstring fromText;
    const std::wstring toText;
    const std::string sourcePath;
    const std::string targetPath;
    TreeCall& call;

    bool ok() const noexcept { return m_ok.load(std::memory_order_relaxed); }

    /// An entry below could not be copied (or, with keepGoing, a folder read or created): the
    /// result becomes false, the failure goes to the call, and the walk goes on.
    void fail(int error, std::wstring_view text, WalkOrder order) {
        m_ok.store(false, std::memory_order_relaxed);
        call.fail(errorCode(error != 0 ? error : EIO), text, std::move(order));
    }

    /// A failure that ends the copy: the first in walk order is kept (workers meet them in
    /// any order); the walks below it go on, those after it may stop.
    void end(const CopyError& error) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_end || error.order < m_end->order)
            m_end = std::make_unique<CopyError>(error);
        m_ended.store(true, std::memory_order_relaxed);
    }
    /// Whether a failure before `order` in walk order has ended the copy.
    bool endedBefore(const WalkOrder& order) {
        if (!m_ended.load(std::memory_order_relaxed))
            return false;
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_end->order < order;
    }
    /// On the caller's thread, once the walk is over: the failure that ended the copy, if any.
    const CopyError* ending() const { return m_end.get(); }

    /// The destination: never walked.
    void claimTop(const FileIdentity& id) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ours.insert(id);
    }

    /// Whether the folder open as `fd`, identity `id`, is the destination or one that this
    /// copy created. A folder is created and made known while a Creation lasts (from its
    /// construction to its end()); a worker that does not find `fd` among the known ones while
    /// creations are under way waits for those in `fd`'s parent (where `fd` would have been
    /// created) to end, so that it never takes a folder just created for one of the source.
    bool ours(int fd, const FileIdentity& id) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_ours.count(id) != 0)
            return true;
        if (m_creating.empty())
            return false;
        const std::uint64_t seen = m_nextTicket;
        lock.unlock();
        struct stat st;
        if (::fstatat(fd, "..", &st, 0) != 0)
            return false; // no parent to be created in: not one of ours
        const FileIdentity parent = identityOf(st);
        lock.lock();
        m_settled.wait(lock, [&] {
            return std::none_of(m_creating.begin(), m_creating.end(), [&](const Pending& p) {
                return p.ticket < seen && p.parent == parent;
            });
        });
        return m_ours.count(id) != 0;
    }

    /// One destination folder being created in the open folder `parent`.
    class Creation {
    public:
        Creation(CopyRun& run, const FileIdentity& parent) : m_run(run) {
            const std::lock_guard<std::mutex> lock(run.m_mutex);
            m_ticket = run.m_nextTicket++;
            run.m_creating.push_back(Pending{m_ticket, parent});
        }
        ~Creation() { end(nullptr); }
        Creation(const Creation&) = delete;
        Creation& operator=(const Creation&) = delete;

        /// The creation is over; `made` is the identity of the folder it created, if any.
        void end(const FileIdentity* made) {
            if (m_ended)
                return;
            m_ended = true;
            {
                const std::lock_guard<std::mutex> lock(m_run.m_mutex);
                if (made)
                    m_run.m_ours.insert(*made);
                auto& creating = m_run.m_creating;
                creating.erase(
                    std::find_if(creating.begin(), creating.end(),
                                 [this](const Pending& p) { return p.ticket == m_ticket; }));
            }
            m_run.m_settled.notify_all();
        }

    private:
        CopyRun& m_run;
        std::uint64_t m_ticket = 0;
        bool m_ended = false;
    };

private:
    struct Pending {
        std::uint64_t ticket;
        FileIdentity parent;
    };

    std::atomic<bool> m_ok{true};
    std::mutex m_mutex;
    std::condition_variable m_settled;
    std::atomic<bool> m_ended{false};
    std::unique_ptr<CopyError> m_end;
    /// The destination and the folders this copy created: never walked.
    std::unordered_set<FileIdentity, FileIdentityHash> m_ours;
    /// Creations under way (a few: one per worker at most).
    std::vector<Pending> m_creating;
    std::uint64_t m_nextTicket = 0;
};

using CopyPool = JobPool<CopyJob>;

/// One entry of a folder as its listing gave it: where its name starts, and its type.
struct EntryRef {
    std::uint32_t offset;
    unsigned char type; ///< DT_*
};

/// One folder of the descent: the source folder and its copy.
struct Level {
    Descriptor source;
    Descriptor target;
    std::string name; ///< the entry name in the folder above, on both sides (empty for the top)
    FileIdentity sourceId;
    FileIdentity targetId;
    std::string names; ///< the entries' names, each ended by NUL
    std::vector<EntryRef> entries;
    std::size_t next = 0;
    Ancestry self;      ///< made when a job below needs it (always for the top)
    bool fresh = false; ///< the copy created `target`
};

/// Copies one job's folder and everything below it that it does not hand to another worker.
class FolderCopy {
public:
    FolderCopy(CopyRun& run, CopyPool* pool)
        : m_run(run), m_pool(pool), m_openLevels(pool ? kWorkerOpenLevels : kOpenLevels),
          m_buffer(new std::uint64_t[kListingBuffer / sizeof(std::uint64_t)]) {}

    void run(CopyJob& job) {
        m_order = std::move(job.order);
        if (m_run.call.cancelled() || m_run.endedBefore(m_order))
            return;
        m_above = job.self;
        auto top = std::make_unique<Level>();
        top->source = std::move(job.source);
        top->target = std::move(job.target);
        top->sourceId = job.sourceId;
        top->targetId = job.targetId;
        top->self = std::move(job.self);
        top->fresh = job.fresh;
        try {
            enter(std::move(top));
            walk();
        } catch (const CopyError& error) {
            m_run.end(error); // thrown on the caller's thread, the first in walk order
        }
    }

private:
    void walk() {
        while (!m_levels.empty()) {
            if ((m_pool && m_pool->stopping()) || m_run.call.cancelled())
                return; // another worker failed, or the caller cancelled: the copy ends
            m_run.call.tick();
            Level& level = *m_levels.back();
            if (level.next == level.entries.size()) {
                leave();
                continue;
            }
            const EntryRef entry = level.entries[level.next++];
            const char* name = level.names.c_str() + entry.offset;
            switch (entry.type) {
            case DT_DIR:
                descend(level, name);
                break;
            case DT_REG:
                copyFile(level, name);
                break;
            case DT_FIFO:
            case DT_SOCK:
            case DT_CHR:
            case DT_BLK:
                break; // never opened: opening some of them blocks or has effects
            default: {
                // A link (followed) or a file system that does not give types.
                struct stat st;
                if (::fstatat(level.source.get(), name, &st, 0) != 0) {
                    // Vanished, a link to nothing, a link cycle: nothing to copy.
                    if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
                        fail(errno, level, name);
                } else if (S_ISDIR(st.st_mode)) {
                    descend(level, name);
                } else if (S_ISREG(st.st_mode)) {
                    copyFile(level, name);
                }
                break;
            }
            }
        }
    }

    void copyFile(Level& level, const char* name) {
        int error = 0;
        unsigned long long bytes = 0;
        bool atTarget = false;
        const bool counting = m_run.call.watched();
        const CopyOutcome outcome = posixcopy::copyFileAt(
            level.source.get(), name, level.target.get(), name, m_run.overwrite, error,
            counting ? &bytes : nullptr, TargetLink::refuse, &atTarget, level.fresh);
        if (outcome == CopyOutcome::failed) {
            fail(error, level, name, atTarget);
        } else if (outcome == CopyOutcome::copied && counting) {
            m_run.call.count(1, bytes);
            m_run.call.tickNow(); // a file may take long
        }
    }

    /// Enters the subfolder `name` of `level` (the deepest level), or hands it to another
    /// worker: may add a level, so `level` is not used after.
    void descend(Level& level, const char* name) {
        Descriptor source(::openat(level.source.get(), name, kFolderFlags));
        if (!source.open()) {
            if (errno == ENOENT)
                return; // vanished
            if (errno == ENOTDIR) {
                copyFile(level, name); // replaced by a file meanwhile
                return;
            }
            folderFailed(kOpenError, errno, level, name, false);
            return;
        }
        struct stat st;
        if (::fstat(source.get(), &st) != 0) {
            folderFailed(kOpenError, errno, level, name, false);
            return;
        }
        const FileIdentity sourceId = identityOf(st);
        if (m_run.ours(source.get(), sourceId) || onDescent(sourceId))
            return;

        Descriptor target;
        FileIdentity targetId;
        bool created = false;
        {
            CopyRun::Creation creation(m_run, level.targetId);
            created = ::mkdirat(level.target.get(), name, 0777) == 0;
            if (!created && errno != EEXIST) {
                folderFailed(kCreateError, errno, level, name, true);
                return;
            }
            // An existing destination folder is merged into only when it is a real folder: a
            // link there is never followed, so nothing outside the destination is written.
            target = Descriptor(::openat(level.target.get(), name, kTargetFolderFlags));
            if (!target.open() || ::fstat(target.get(), &st) != 0) {
                // a link, or something else than a folder, is there
                fail(errno, level, name, true);
                return;
            }
            targetId = identityOf(st);
            creation.end(created ? &targetId : nullptr);
        }

        Ancestry self;
        if (m_pool && m_pool->wouldTake()) {
            CopyJob job{std::move(source),
                        std::move(target),
                        sourceId,
                        targetId,
                        Ancestry(ancestryOf(m_levels.size() - 1), sourceId, name),
                        orderOf(m_levels.size() - 1),
                        created};
            if (m_pool->offer(job))
                return;
            source = std::move(job.source);
            target = std::move(job.target);
            self = std::move(job.self);
        }
        auto child = std::make_unique<Level>();
        child->source = std::move(source);
        child->target = std::move(target);
        child->name = name;
        child->sourceId = sourceId;
        child->targetId = targetId;
        child->self = std::move(self);
        child->fresh = created;
        enter(std::move(child));
    }

    /// Reads the entries of the new deepest level and keeps the open levels bounded.
    void enter(std::unique_ptr<Level> level) {
        if (const int error = readEntries(*level)) {
            if (m_levels.empty()) {
                // The job's own folder, named by its path; the copy's top is the operand
                // itself, which the recorded failure leaves unnamed, and always ends the copy.
                const bool copyTop = m_above.names().empty();
                if (!copyTop && m_run.call.keepGoing()) {
                    m_run.fail(error, textOf(0, nullptr, false), m_order);
                    return;
                }
                throw CopyError(kReadError, nativeOf(0, nullptr, false), error,
                                copyTop ? std::wstring() : textOf(0, nullptr, false), m_order);
            }
            const std::string name = level->name;
            folderFailed(kReadError, error, *m_levels.back(), name.c_str(), false);
            return;
        }
        m_levels.push_back(std::move(level));
        if (m_levels.size() > 1 && m_levels.size() - m_firstOpen > m_openLevels) {
            Level& oldest = *m_levels[m_firstOpen];
            oldest.source.reset();
            oldest.target.reset();
            ++m_firstOpen;
        }
    }

    void leave() {
        m_levels.pop_back();
        if (m_firstOpen > m_levels.size())
            m_firstOpen = m_levels.size();
        if (!m_levels.empty() && !m_levels.back()->source.open())
            reopen();
    }

    /// Opens the closed deepest level again, and the levels above it up to m_openLevels, by
    /// name from the top. Levels that are no longer the folders they were are given up.
    void reopen() {
        const std::size_t deepest = m_levels.size() - 1;
        const std::size_t keepFrom = deepest + 1 > m_openLevels ? deepest + 1 - m_openLevels : 1;
        Descriptor passSource;
        Descriptor passTarget;
        int parentSource = m_levels[0]->source.get();
        int parentTarget = m_levels[0]->target.get();
        for (std::size_t i = 1; i <= deepest; ++i) {
            Level& level = *m_levels[i];
            Descriptor source(::openat(parentSource, level.name.c_str(), kFolderFlags));
            Descriptor target(::openat(parentTarget, level.name.c_str(), kTargetFolderFlags));
            struct stat s;
            struct stat t;
            const bool same = source.open() && target.open() && ::fstat(source.get(), &s) == 0 &&
                              ::fstat(target.get(), &t) == 0 && identityOf(s) == level.sourceId &&
                              identityOf(t) == level.targetId;
            if (!same) {
                // Moved away while the copy ran: what is left of those folders is not copied.
                fail(source.open() && target.open() ? EBUSY : errno, *m_levels[i - 1],
                     level.name.c_str());
                m_levels.resize(i);
                m_firstOpen = i;
                if (!m_levels.back()->source.open())
                    reopen();
                return;
            }
            if (i >= keepFrom) {
                level.source = std::move(source);
                level.target = std::move(target);
                parentSource = level.source.get();
                parentTarget = level.target.get();
            } else {
                passSource = std::move(source);
                passTarget = std::move(target);
                parentSource = passSource.get();
                parentTarget = passTarget.get();
            }
        }
        m_firstOpen = keepFrom;
    }

    int readEntries(Level& level) {
        char* const buffer = reinterpret_cast<char*>(m_buffer.get());
        for (;;) {
            const ssize_t n = ::getdents64(level.source.get(), buffer, kListingBuffer);
            if (n == 0)
                return 0;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // A folder removed after it was opened reads as gone: it vanished, like any
                // entry that goes while the walk runs.
                return errno == ENOENT ? 0 : errno;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                if (isDotOrDotDot(entry->d_name))
                    continue;
                level.entries.push_back(
                    EntryRef{static_cast<std::uint32_t>(level.names.size()), entry->d_type});
                level.names += entry->d_name;
                level.names += '\0';
            }
        }
    }

    /// Whether a folder of this descent, or one above the job's folder, has identity `id`.
    bool onDescent(const FileIdentity& id) const {
        for (const auto& level : m_levels) {
            if (level->sourceId == id)
                return true;
        }
        return m_above.aboveIs(id);
    }

    /// The ancestry of level `index`, made for the levels that lack it.
    const Ancestry& ancestryOf(std::size_t index) {
        std::size_t from = index;
        while (!m_levels[from]->self)
            --from; // the top has it
        for (++from; from <= index; ++from) {
            Level& level = *m_levels[from];
            level.self = Ancestry(m_levels[from - 1]->self, level.sourceId, level.name);
        }
        return m_levels[index]->self;
    }

    /// A file below could not be copied: the result becomes false, the walk goes on.
    /// `atTarget` names the destination's file rather than the source's.
    void fail(int error, const Level& level, const char* name, bool atTarget = false) {
        const std::size_t index = indexOf(level);
        m_run.fail(error, textOf(index, name, atTarget), orderOf(index));
    }

    /// A folder that cannot be opened, read or created: with keepGoing one failure, and the
    /// walk goes on without it; otherwise the copy ends (thrown).
    void folderFailed(const char* what, int error, const Level& level, const char* name,
                      bool target) {
        const std::size_t index = indexOf(level);
        if (m_run.call.keepGoing()) {
            m_run.fail(error, textOf(index, name, target), orderOf(index));
            return;
        }
        throw CopyError(what, nativeOf(index, name, target), error, textOf(index, name, target),
                        orderOf(index));
    }

    /// The place in the walk of the entry that level `index` took last.
    WalkOrder orderOf(std::size_t index) const {
        WalkOrder order(m_order);
        for (std::size_t i = 0; i <= index && i < m_levels.size(); ++i)
            order.push_back(static_cast<std::uint32_t>(m_levels[i]->next - 1));
        return order;
    }

    std::size_t indexOf(const Level& level) const {
        for (std::size_t i = m_levels.size(); i-- > 0;) {
            if (m_levels[i].get() == &level)
                return i;
        }
        return 0;
    }

    /// The names from the copy's top to `name` (or to the folder itself when null) in level
    /// `index`: those above the job's folder, then those of the descent.
    template <class Append>
    void eachName(std::size_t index, const char* name, Append append) const {
        for (const std::string* above : m_above.names())
            append(*above);
        for (std::size_t i = 1; i <= index && i < m_levels.size(); ++i)
            append(m_levels[i]->name);
        if (name)
            append(std::string(name));
    }

    /// The native path of `name` (or of the folder itself when null) in level `index`.
    std::string nativeOf(std::size_t index, const char* name, bool target) const {
        std::string path = target ? m_run.targetPath : m_run.sourcePath;
        eachName(index, name, [&path](const std::string& part) {
            path += '/';
            path += part;
        });
        return path;
    }

    /// The same in the caller's text form: the caller's folder and the names below it.
    std::wstring textOf(std::size_t index, const char* name, bool target) const {
        std::wstring text(target ? m_run.toText : m_run.fromText);
        eachName(index, name, [&text](const std::string& part) {
            appendEntryName(text, part.data(), part.size());
        });
        return text;
    }

    CopyRun& m_run;
    CopyPool* const m_pool;
    const std::size_t m_openLevels;
    /// The job's folder and the source folders above it.
    Ancestry m_above;
    WalkOrder m_order;                         ///< the place of the job's folder in the walk
    std::unique_ptr<std::uint64_t[]> m_buffer; ///< for the folder listings
    std::vector<std::unique_ptr<Level>> m_levels;
    std::size_t m_firstOpen = 1; ///< levels 1 to m_firstOpen - 1 are closed
};

Descriptor openFolderOrThrow(const bfs::path& path, const VxString& text) {
    Descriptor fd(::open(path.c_str(), kFolderFlags));
    if (!fd.open()) {
        const int error = errno;
        recordFailure(error, pathText(text));
        throw bfs::filesystem_error(kOpenError, path, errorCode(error));
    }
    return fd;
}

FileIdentity identityOrThrow(const Descriptor& fd, const bfs::path& path, const VxString& text) {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        const int error = errno;
        recordFailure(error, pathText(text));
        throw bfs::filesystem_error(kOpenError, path, errorCode(error));
    }
    return identityOf(st);
}

} // namespace

bool copyTree(const VxString& from, const VxString& to, bool overwrite, TreeCall& call) {
    const bfs::path source = toNative(from);
    boost::system::error_code ec;
    const bfs::file_status status = bfs::status(source, ec);
    if (status.type() != bfs::directory_file) {
        if (ec)
            recordFailure(ec, pathText(from));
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
        recordFailure(error.code(), pathText(to));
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
    top.self = Ancestry(Ancestry(), top.sourceId, std::string());
    CopyRun run(overwrite, from, to, source, target, call);
    run.claimTop(top.targetId);

    // With a protocol installed, the library's work stays on the caller's thread.
    const std::size_t threads = g_protocol ? 1 : threadsFor(call.threads(), kDescriptorsPerWorker);
    runJobs(
        threads, std::move(top),
        [&run](CopyPool* pool, CopyJob& job) { FolderCopy(run, pool).run(job); }, &call);
    if (const CopyError* error = run.ending()) {
        call.failFinally(error->code(), error->text, error->order);
        throw bfs::filesystem_error(*error);
    }
    return run.ok() && !call.cancelled();
}

} // namespace Tavrin::Voxmere::Foundation::detail
