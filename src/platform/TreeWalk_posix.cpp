// Folder walks on POSIX, on the system calls themselves: an entry's type comes from the
// directory entry (d_type), link targets and file sizes from fstatat relative to the open
// folder, and subfolders are opened with openat. Only links and entries whose type the file
// system leaves open cost a status query of their own.
//
// Path lengths. The dependency hands every entry to the kernel by its full path (the folder
// as given, "/" and the names below it), and the kernel refuses a path of PATH_MAX bytes or
// more. The listing counts those lengths and keeps the same limit, so that it meets the same
// entries and the same errors. The size walk has no such limit: it never needs a long path.
//
// Descriptors. Both walks descend with the shared bounded descent (FolderDescent_posix.h),
// which the tree copy uses too: each folder read completely when it is entered, a bounded
// number of descriptors at any depth, and no recursion on the machine stack.
//
// Workers. The size walk hands subfolders to a WorkerPool: each worker measures whole
// subtrees with a descent of its own, and the folders already measured in the call are the
// call's ClaimedFolders. The recursive listing (listFolder; walkFolder stays on the
// calling thread) hands subfolders on the same way, once a walk has visited a few hundred
// entries: each worker lists its subtree completely, the entries' texts in the listing's
// order, into a chunk of its own, and leaves a hole where it handed a deeper subfolder on.
// After the workers, one pass throws the first failure in that order, or sizes the result
// once and makes each entry its string in its place, so the result and the exception are the
// serial walk's (ListingChunks.h). The listing on the calling thread alone gathers into one
// chunk the same way, so that its result is sized once too.
#include "internal/TreeWalk.h"

#include "internal/ClaimedFolders.h"
#include "internal/Diagnostics.h"
#include "internal/ListingChunks.h"
#include "internal/WorkerPool.h"

#include "FolderDescent_posix.h"

#include <boost/filesystem/exception.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail::treewalk {
namespace {

/// The longest path the kernel takes, terminating NUL included.
constexpr std::size_t kPathMax = PATH_MAX;
/// Descriptors kept open below the root's during a descent: by the listing and a serial
/// size walk, and by each worker of a parallel one.
constexpr std::size_t kOpenFolders = 32;
constexpr std::size_t kWorkerOpenFolders = 8;
/// The flags with which the dependency opens a folder for listing.
constexpr int kOpenFlags = posixwalk::kFolderOpenFlags;

[[noreturn]] void raise(const char* what, const std::string& nativePath,
                        const std::error_code& error) {
    recordFailure(error, fromNativeString(nativePath));
    throw walkmessages::walkError(what, bfs::path(nativePath), error);
}

/// Errors for which the dependency's status query reports "not found" instead of failing.
bool isNotFound(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

bfs::file_type typeOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return bfs::regular_file;
    if (S_ISDIR(mode))
        return bfs::directory_file;
    if (S_ISLNK(mode))
        return bfs::symlink_file;
    if (S_ISBLK(mode))
        return bfs::block_file;
    if (S_ISCHR(mode))
        return bfs::character_file;
    if (S_ISFIFO(mode))
        return bfs::fifo_file;
    if (S_ISSOCK(mode))
        return bfs::socket_file;
    return bfs::type_unknown;
}

/// The type a directory entry states, or status_error where it leaves the type open: a
/// link, whose target decides, or a file system that does not tell.
bfs::file_type typeOfEntry(unsigned char type) {
    switch (type) {
    case DT_REG:
        return bfs::regular_file;
    case DT_DIR:
        return bfs::directory_file;
    case DT_FIFO:
        return bfs::fifo_file;
    case DT_SOCK:
        return bfs::socket_file;
    case DT_CHR:
        return bfs::character_file;
    case DT_BLK:
        return bfs::block_file;
    default:
        return bfs::status_error;
    }
}

using posixwalk::Descent;
using posixwalk::Descriptor;
using posixwalk::Entry;

// --- Listing ---------------------------------------------------------------------------------

/// One folder to list with everything below it, open, into its own chunk.
struct ListJob {
    Descriptor fd;
    std::string path;  ///< native path, as the serial walk writes it
    std::wstring text; ///< the top: the folder as given; below: its full path text and "\"
    Chunk* chunk = nullptr;
    bool top = false;
};

using ListPool = JobPool<ListJob>;

/// The listing's walk. Without a visitor it lists into a chunk (ListingChunks.h) and throws
/// at the first failure after the top folder was read (with the call's keepGoing it tells
/// every failure to the call and goes on); with one it streams and reports. On workers
/// (WorkerPool.h) it lists one job's subtree into the job's chunk, hands deeper subfolders to
/// other workers as it goes, and records its failures in the chunk instead.
class Lister {
public:
    Lister(const ListingRequest& request, Chunk& chunk, TreeCall& call)
        : m_request(request), m_visitor(nullptr), m_call(&call), m_chunk(&chunk) {}
    Lister(const ListingRequest& request, WalkVisitor& visitor)
        : m_request(request), m_visitor(&visitor), m_call(nullptr) {}
    Lister(const ListingRequest& request, ListRun& run, ListPool& pool, TreeCall& call)
        : m_request(request), m_visitor(nullptr), m_call(&call), m_run(&run), m_pool(&pool),
          m_descent(kWorkerOpenFolders) {}

    /// Lists one job of a parallel listing.
    void run(ListJob& job) {
        m_chunk = job.chunk;
        if (m_call->cancelled())
            return;
        std::string& path = m_descent.path();
        path = std::move(job.path);
        if (job.top) {
            m_rootText = std::move(job.text);
            m_text = m_rootText;
            if (!m_text.empty() && m_text.back() != L'\\' && m_text.back() != L':')
                m_text += L'\\';
        } else {
            m_text = std::move(job.text);
            m_rootText.assign(m_text, 0, m_text.size() - 1);
        }
        std::error_code error;
        if (!m_descent.enter(job.fd, m_text.size(), nullptr, error)) {
            // The top: empty, or not readable at all, as a folder that cannot be opened.
            // Below it, as the serial walk's descent into the subfolder.
            if (error && !job.top)
                fail(kRecursiveError, path, m_rootText, error);
            return;
        }
        m_descent.markRoot();
        walk();
    }

    bool run(std::wstring_view folder) {
        std::string& path = m_descent.path();
        path = toNativeString(folder);
        m_rootText.assign(folder);
        Descriptor fd(::open(path.c_str(), kOpenFlags));
        if (fd.get() < 0) {
            const int error = errno;
            if (m_visitor)
                m_visitor->failure(m_rootText, systemError(error));
            return false;
        }
        m_text.assign(folder);
        if (!m_text.empty() && m_text.back() != L'\\' && m_text.back() != L':')
            m_text += L'\\';
        std::error_code error;
        if (!m_descent.enter(fd, m_text.size(), nullptr, error)) {
            // Empty, or not readable at all: as a folder that cannot be opened.
            if (m_visitor && error)
                m_visitor->failure(m_rootText, error);
            return !error;
        }
        m_descent.markRoot();
        walk();
        return true;
    }

private:
    /// A failure after the top folder was read: thrown, or reported. False stops the walk.
    bool fail(const char* what, const std::string& nativePath, std::wstring_view text,
              const std::error_code& error) {
        if (m_pool) {
            // Told (and without keepGoing thrown) by the splice, on the caller's thread, in
            // the listing's order.
            m_chunk->fail(what, bfs::path(nativePath), error, std::wstring(text));
            if (!m_call->keepGoing())
                m_stopped = true;
            return !m_stopped;
        }
        if (!m_visitor) {
            m_call->fail(error, text);
            if (!m_call->keepGoing())
                throw walkmessages::walkError(what, bfs::path(nativePath), error);
            return true;
        }
        if (!m_visitor->failure(text, error))
            m_stopped = true;
        return !m_stopped;
    }

    std::wstring entryText(const Entry& entry) const {
        std::wstring text = m_text;
        appendFromNative(text, entry.name, entry.size);
        return text;
    }

    std::wstring folderText() const {
        if (m_descent.depth() == 0)
            return m_rootText;
        return m_text.substr(0, m_text.size() - 1);
    }

    void walk() {
        Entry entry{};
        while (!m_stopped) {
            if (m_call) {
                if (m_call->cancelled())
                    return;
                m_call->tick();
            }
            if (!m_descent.next(entry)) {
                if (const std::error_code error = m_descent.readError()) {
                    if (!fail(m_request.recursive ? kRecursiveError : kReadError,
                              m_descent.folderPath(), folderText(), error))
                        return;
                }
                report();
                m_descent.leave();
                if (m_descent.empty() || (m_pool && m_pool->stopping()))
                    return; // done, or another worker failed: the call ends
                m_text.resize(m_descent.textSize());
                m_newFolder = true;
                continue;
            }
            ++m_visited;
            bfs::file_type type = typeOfEntry(entry.type);
            bool folder = type == bfs::directory_file; // a folder itself, not a link to one
            if (type == bfs::status_error)
                type = status(entry, folder);
            if (m_stopped)
                return;
            if (m_request.filter == bfs::status_error || type == m_request.filter) {
                if (!append(entry, type))
                    return;
            }
            if (folder && m_request.recursive)
                descend(entry);
        }
    }

    /// The followed type of a link or of an entry of unknown type; `folder` tells whether
    /// it is a folder itself.
    bfs::file_type status(const Entry& entry, bool& folder) {
        if (m_descent.pathSize(entry) >= kPathMax)
            return failedStatus(entry, systemError(ENAMETOOLONG));
        const int fd = m_descent.descriptor();
        struct stat st {};
        if (entry.type == DT_UNKNOWN) {
            if (fd < 0 || ::fstatat(fd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return failedStatus(entry, systemError(errno));
            if (!S_ISLNK(st.st_mode)) {
                folder = S_ISDIR(st.st_mode);
                return typeOfMode(st.st_mode);
            }
        }
        if (fd < 0 || ::fstatat(fd, entry.name, &st, 0) != 0)
            return failedStatus(entry, systemError(errno));
        return typeOfMode(st.st_mode);
    }

    bfs::file_type failedStatus(const Entry& entry, const std::error_code& error) {
        if (isNotFound(error))
            return bfs::file_not_found; // a link whose target is missing
        fail(kStatusError, m_descent.pathOf(entry), entryText(entry), error);
        return bfs::status_error;
    }

    bool append(const Entry& entry, bfs::file_type type) {
        if (m_visitor) {
            std::wstring& text = m_entryText;
            if (m_request.fullPaths)
                text = m_text;
            else
                text.clear();
            appendFromNative(text, entry.name, entry.size);
            if (!m_visitor->entry(WalkEntry{text, type}))
                m_stopped = true;
            return !m_stopped;
        }
        // The chunk keeps the folder's text once, and the names after it as they are.
        if (m_newFolder && m_request.fullPaths)
            m_chunk->setPrefix(m_text);
        m_newFolder = false;
        m_chunk->add(std::string_view(entry.name, entry.size));
        return true;
    }

    void descend(const Entry& entry) {
        if (m_descent.pathSize(entry) >= kPathMax) {
            fail(kRecursiveError, m_descent.pathOf(entry), entryText(entry),
                 systemError(ENAMETOOLONG));
            return;
        }
        const int parent = m_descent.descriptor();
        Descriptor fd(parent < 0 ? -1 : ::openat(parent, entry.name, kOpenFlags));
        if (fd.get() < 0) {
            fail(kRecursiveError, m_descent.pathOf(entry), entryText(entry), systemError(errno));
            return;
        }
        if (m_pool && m_visited >= kEntriesBeforeOffers && m_pool->wouldTake() && offer(entry, fd))
            return;
        const std::size_t textSize = m_text.size();
        appendFromNative(m_text, entry.name, entry.size);
        m_text += L'\\';
        m_newFolder = true;
        std::string& path = m_descent.path();
        const std::size_t pathSize = path.size();
        path.append(entry.name, entry.size);
        std::error_code error;
        if (!m_descent.enter(fd, m_text.size(), nullptr, error)) {
            if (error) {
                const std::string failed = path;
                path.resize(pathSize);
                m_text.resize(textSize);
                fail(kRecursiveError, failed, entryText(entry), error);
                return;
            }
            path.resize(pathSize);
            m_text.resize(textSize);
        } else if (m_call && m_call->watched()) {
            m_call->tickNow(std::wstring_view(m_text).substr(0, m_text.size() - 1));
        }
    }

    /// Hands the subfolder `entry`, open as `fd`, to another worker; true when one took it
    /// (then its chunk fills the hole here), false with `fd` still open otherwise.
    bool offer(const Entry& entry, Descriptor& fd) {
        if (!m_spare)
            m_spare = m_run->newChunk();
        ListJob job{std::move(fd), m_descent.pathOf(entry), m_text, m_spare, false};
        appendFromNative(job.text, entry.name, entry.size);
        job.text += L'\\';
        if (!m_pool->offer(job)) {
            fd = std::move(job.fd);
            return false;
        }
        m_chunk->handedOn(m_spare);
        m_spare = nullptr;
        return true;
    }

    /// Tells the call how many entries this walk listed since it last told.
    void report() {
        if (!m_call || !m_call->watched())
            return;
        const std::size_t listed = m_chunk ? m_chunk->count() : 0;
        if (listed > m_reported) {
            m_call->count(listed - m_reported);
            m_reported = listed;
        }
    }

    const ListingRequest& m_request;
    WalkVisitor* m_visitor;
    TreeCall* const m_call; ///< null for a streaming walk
    ListRun* m_run = nullptr;
    ListPool* m_pool = nullptr;
    Chunk* m_chunk = nullptr; ///< where a job's entries go
    Chunk* m_spare = nullptr; ///< a chunk made for an offer that was refused
    std::size_t m_visited = 0;
    std::size_t m_reported = 0; ///< entries told to the call
    Descent m_descent;
    std::wstring m_rootText;  ///< the folder as given
    std::wstring m_text;      ///< the current folder's full path text, with its trailing "\"
    std::wstring m_entryText; ///< the streamed entry's text, kept between entries
    bool m_newFolder = true;  ///< m_text changed since the chunk's prefix was set
    bool m_stopped = false;
};

// --- Sizes -----------------------------------------------------------------------------------

/// `path` made absolute against the working folder, as the dependency does; false with
/// `error` set when the working folder cannot be read.
bool makeAbsolute(std::string& path, std::error_code& error) {
    if (!path.empty() && path.front() == '/')
        return true;
    std::vector<char> buffer(kPathMax);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) {
            error = systemError(errno);
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::string absolute(buffer.data());
    if (!path.empty()) {
        if (absolute.back() != '/')
            absolute += '/';
        absolute += path;
    }
    path = std::move(absolute);
    return true;
}

/// One folder to measure with everything below it: open, identified and already claimed.
struct SizeJob {
    Descriptor fd;
    std::string path; ///< absolute native path (as the names that lead to it from the top)
    struct stat identity {};
    bool top = false;
    WalkOrder order; ///< its place in the walk
};

/// What the workers of one measureFolder call share.
class SizeRun {
public:
    SizeRun(std::wstring_view given, SubfolderCheck subfolderCheck, MeasureVisitor* failures,
            TreeCall& treeCall)
        : check(subfolderCheck), call(treeCall), m_failures(failures), m_given(given) {}

    const SubfolderCheck check;
    TreeCall& call;
    std::atomic<unsigned long long> total{0};
    /// The top folder's read that failed after its entries (set by the top's job only).
    std::error_code topReadError;
    std::string givenNative; ///< the folder as given, for the errors thrown
    bool absolute = true;    ///< the top's absolute path could be made
    std::error_code cwdError;

    /// Where the names below the top folder start in a job's path.
    void setTop(const std::string& absolutePath) {
        m_belowStart = absolutePath.size();
        if (absolutePath.empty() || absolutePath.back() != '/')
            ++m_belowStart;
    }

    /// Whether the folder is measured for the first time in this call (then it is claimed).
    bool claim(const struct stat& st) {
        FileIdentity identity;
        identity.volume = static_cast<std::uint64_t>(st.st_dev);
        identity.low = static_cast<std::uint64_t>(st.st_ino);
        return m_measured.claim(identity);
    }

    bool reporting() const { return m_failures != nullptr; }

    /// The caller's words for a native path below (or of) the top folder.
    std::wstring textOf(const std::string& path) const {
        std::wstring text(m_given);
        if (path.size() <= m_belowStart)
            return text;
        appendEntryName(text, path.data() + m_belowStart, path.size() - m_belowStart);
        return text;
    }

    /// A failure below the top folder, of the entry `path` at `order` in the walk.
    void report(const std::string& path, const std::error_code& error, WalkOrder order) {
        const std::wstring text = textOf(path);
        call.fail(error, text, std::move(order));
        if (!m_failures)
            return;
        const std::lock_guard<std::mutex> lock(m_reportMutex);
        m_failures->failure(text, error);
    }

private:
    MeasureVisitor* const m_failures;
    const std::wstring m_given;
    std::size_t m_belowStart = 0;
    ClaimedFolders m_measured;
    std::mutex m_reportMutex;
};

using SizePool = JobPool<SizeJob>;

/// Measures one job's folder and all below it that it does not hand to another worker.
class Sizer {
public:
    Sizer(SizeRun& run, SizePool* pool)
        : m_run(run), m_pool(pool), m_descent(pool ? kWorkerOpenFolders : kOpenFolders) {}

    void run(SizeJob& job) {
        if (m_run.call.cancelled())
            return;
        m_order = std::move(job.order);
        m_descent.path() = std::move(job.path);
        std::error_code error;
        if (!m_descent.enter(job.fd, 0, &job.identity, error)) {
            if (job.top) {
                if (error)
                    raise(kOpenError, m_run.givenNative, error);
                return;
            }
            if (error)
                m_run.report(m_descent.path(), error, m_order);
            return;
        }
        if (job.top && !m_run.absolute) {
            recordFailure(m_run.cwdError);
            throw walkmessages::walkError(kCurrentPathError, m_run.cwdError);
        }
        m_top = job.top;
        m_descent.markRoot();
        entered();
        walk();
    }

private:
    void walk() {
        Entry entry{};
        for (;;) {
            if (m_run.call.cancelled()) {
                // What was counted stays counted.
                while (!m_descent.empty()) {
                    left();
                    m_descent.leave();
                }
                return;
            }
            if (!m_descent.next(entry)) {
                if (const std::error_code error = m_descent.readError()) {
                    // Below the top folder a failed read only ends that folder's part.
                    if (m_top && m_descent.depth() == 0)
                        m_run.topReadError = error;
                    else
                        m_run.report(m_descent.folderPath(), error, m_descent.order(m_order, true));
                }
                left();
                m_descent.leave();
                if (m_descent.empty() || (m_pool && m_pool->stopping()))
                    return; // done, or another worker failed: the call ends
                continue;
            }
            ++m_entries;
            m_run.call.tick();
            switch (entry.type) {
            case DT_DIR:
                enter(entry);
                break;
            case DT_FIFO:
            case DT_SOCK:
            case DT_CHR:
            case DT_BLK:
                break; // neither a folder nor a regular file: no size
            default:
                measure(entry);
                break;
            }
        }
    }

    /// A regular file adds its size; a link or an entry of unknown type is followed.
    void measure(const Entry& entry) {
        const int fd = m_descent.descriptor();
        struct stat st {};
        if (fd < 0 || ::fstatat(fd, entry.name, &st, 0) != 0) {
            const std::error_code error = systemError(errno);
            if (!isNotFound(error))
                m_run.report(m_descent.pathOf(entry), error, m_descent.order(m_order, false));
            return;
        }
        if (S_ISREG(st.st_mode))
            m_bytes += static_cast<unsigned long long>(st.st_size);
        else if (S_ISDIR(st.st_mode) && entry.type != DT_REG)
            enter(entry);
    }

    void enter(const Entry& entry) {
        if (m_run.check && !allowed(entry))
            return;
        const int parent = m_descent.descriptor();
        Descriptor fd(parent < 0 ? -1 : ::openat(parent, entry.name, kOpenFlags));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
            const std::error_code error = systemError(errno);
            if (!isNotFound(error))
                m_run.report(m_descent.pathOf(entry), error, m_descent.order(m_order, false));
            return;
        }
        if (!m_run.claim(st))
            return; // measured already in this call, or being measured (a cycle)
        if (m_pool && m_pool->wouldTake()) {
            SizeJob job{std::move(fd), m_descent.pathOf(entry), st, false,
                        m_descent.order(m_order, false)};
            if (m_pool->offer(job))
                return;
            fd = std::move(job.fd);
        }
        std::string& path = m_descent.path();
        const std::size_t pathSize = path.size();
        path.append(entry.name, entry.size);
        std::error_code error;
        if (m_descent.enter(fd, 0, &st, error)) {
            entered();
            return;
        }
        if (error)
            m_run.report(path, error, m_descent.order(m_order, false));
        path.resize(pathSize);
    }

    bool allowed(const Entry& entry) const {
        try {
            return m_run.check(VxString(fromNativeString(m_descent.pathOf(entry))));
        } catch (...) {
            return false; // the subfolder's walk failed before it began: it adds nothing
        }
    }

    /// A folder was entered: the caller's progress names it.
    void entered() {
        if (m_run.call.watched())
            m_run.call.tickNow(m_run.textOf(m_descent.folderPath()));
    }

    /// A folder's entries are done: its bytes go into the total.
    void left() {
        if (m_bytes)
            m_run.total.fetch_add(m_bytes, std::memory_order_relaxed);
        if (m_run.call.watched())
            m_run.call.count(m_entries, m_bytes);
        m_bytes = 0;
        m_entries = 0;
    }

    SizeRun& m_run;
    SizePool* const m_pool;
    Descent m_descent;
    bool m_top = false;
    WalkOrder m_order;              ///< the place of the job's folder in the walk
    unsigned long long m_bytes = 0; ///< of the current folder, not yet in the total
    std::uint64_t m_entries = 0;
};

/// Descriptors a size or listing worker holds at most: its descent's, one being opened, and
/// its share of the pool's queue.
constexpr std::size_t kDescriptorsPerWorker = kWorkerOpenFolders + 5;

} // namespace

void listFolder(std::wstring_view folder, const ListingRequest& request, VxBuffer<VxString>& result,
                TreeCall& call) {
    // The listing never asks an external file protocol, so workers may list with one
    // installed too.
    const std::size_t threads =
        request.recursive ? threadsFor(call.threads(), kDescriptorsPerWorker) : 1;
    ListRun run;
    if (threads == 1) {
        Lister(request, *run.newChunk(), call).run(folder);
        run.splice(result, call, 1);
        return;
    }
    ListJob top;
    top.top = true;
    top.path = toNativeString(folder);
    top.fd = Descriptor(::open(top.path.c_str(), kOpenFlags));
    if (top.fd.get() < 0)
        return; // as a folder without entries
    top.text.assign(folder);
    top.chunk = run.newChunk();
    runJobs(
        threads, std::move(top),
        [&request, &run, &call](ListPool* pool, ListJob& job) {
            Lister(request, run, *pool, call).run(job);
        },
        &call);
    run.splice(result, call, threads);
}

bool walkFolder(std::wstring_view folder, const ListingRequest& request, WalkVisitor& visitor) {
    return Lister(request, visitor).run(folder);
}

void measureFolder(std::wstring_view folder, unsigned long long& total, SubfolderCheck check,
                   MeasureVisitor* failures, TreeCall& call) {
    SizeRun run(folder, check, failures, call);
    run.givenNative = toNativeString(folder);
    SizeJob top;
    top.top = true;
    top.fd = Descriptor(::open(run.givenNative.c_str(), kOpenFlags));
    if (top.fd.get() < 0) {
        raise(kOpenError, run.givenNative, systemError(errno));
    }
    // Entries below the folder are named by their absolute paths.
    top.path = run.givenNative;
    run.absolute = makeAbsolute(top.path, run.cwdError);
    run.setTop(top.path);
    if (::fstat(top.fd.get(), &top.identity) == 0)
        run.claim(top.identity);

    // A caller's check is only ever asked on the caller's thread.
    const std::size_t threads = check ? 1 : threadsFor(call.threads(), kDescriptorsPerWorker);
    struct Counted {
        SizeRun& run;
        unsigned long long& total;
        ~Counted() { total += run.total.load(); }
    } counted{run, total};
    runJobs(
        threads, std::move(top),
        [&run](SizePool* pool, SizeJob& job) { Sizer(run, pool).run(job); }, &call);
    if (run.topReadError)
        raise(kReadError, run.givenNative, run.topReadError);
}

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
