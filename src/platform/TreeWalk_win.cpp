// Folder walks on Windows. The listings are on FindFirstFileExW (FindExInfoBasic,
// FIND_FIRST_EX_LARGE_FETCH): the enumeration gives each entry's attributes and size, so only
// links cost a further query.
//
// Every path handed to Windows goes through the native-path boundary (NativePath.h), which
// gives a long one its "\\?\" form; the walks themselves keep the caller's text, build each
// entry's path from it, and name that text in every error. Symbolic links and junctions are
// links: listed under their followed type and never descended into by the listing; followed by
// the sizes, each distinct folder (FileIdentity) measured once per call. The descent is an
// explicit stack, never a recursion.
//
// The size walk opens each folder once, by CreateFileW: that handle gives the folder's identity
// (checked against the folders already measured in the call) and its entries, read in batches
// by GetFileInformationByHandleEx (FileIdBothDirectoryInfo), with attributes, sizes and the
// reparse tags that tell links apart. Only the top folder is also opened by FindFirstFileExW,
// so that a folder that cannot be measured fails as one that cannot be listed.
//
// Workers. The size walk hands subfolders to a WorkerPool (WorkerPool.h): each worker measures
// whole subtrees with a descent of its own; the folders already measured in the call are one
// shared set of identities, and a subfolder is opened and claimed before it is handed on.
// The recursive listing (listFolder; walkFolder stays on the calling thread) hands subfolders
// on once a walk has visited a few hundred entries, by their text alone: the worker that takes
// one opens it and lists its subtree completely, in the listing's order, into a chunk of its
// own (ListingChunks.h), where the serial walk would have opened it. One pass after the
// workers places the chunks' entries in the result in order, or throws the first failure in
// that order, so the result and the exception are the serial walk's. A worker's descent holds
// one enumeration per level, as the serial walk does; a queued job holds none.
#include "FolderEnumeration_win.h"
#include "internal/ClaimedFolders.h"
#include "internal/Diagnostics.h"
#include "internal/FileIdentity.h"
#include "internal/ListingChunks.h"
#include "internal/TreeWalk.h"
#include "internal/WorkerPool.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail::treewalk {
namespace {

using namespace winfs;

[[noreturn]] void raise(const char* what, std::wstring_view path, const error_code& error) {
    recordFailure(error, path);
    throw walkmessages::walkError(what, bfs::path(std::wstring(path)), error);
}

// --- Listing ---------------------------------------------------------------------------------

struct ListedFolder {
    Enumeration entries;
    std::size_t textSize; ///< length of the folder's full text, with its trailing "\"
};

enum class FailureKind { Status, Open, Read };

/// Where the listing's walk puts what it finds.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool entry(const WalkEntry& entry) = 0;
    virtual bool failure(FailureKind kind, std::wstring_view path, const error_code& code) = 0;
    /// Asked before the walk opens the subfolder whose entries are named `prefix` + name,
    /// `visited` entries into the walk: true when another worker lists it instead.
    virtual bool handOn(const std::wstring& /*prefix*/, std::size_t /*visited*/) { return false; }
    /// True when the walk may end early: the call fails anyway.
    virtual bool stopping() const { return false; }
};

/// The listing's walk of `folder` (named so in its errors), whose entries are named `text` +
/// name: each kept entry and each failure after the folder has been opened go to `sink`.
/// Returns false with `ec` set when `folder` cannot be opened (`ec` clear: it has no entries).
bool walk(std::wstring_view folder, std::wstring text, const ListingRequest& request, Sink& sink,
          error_code& ec) {
    ec.clear();
    if (folder.empty()) {
        ec = systemError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::vector<ListedFolder> stack;
    {
        Enumeration first;
        if (!first.open(text, ec))
            return false;
        stack.push_back(ListedFolder{std::move(first), text.size()});
    }
    std::wstring item;
    std::size_t visited = 0;
    for (;;) {
        ++visited;
        const WIN32_FIND_DATAW& data = stack.back().entries.data();
        const std::wstring_view name(data.cFileName);
        const bool link = isLink(data);
        bfs::file_type type = typeOfAttributes(data.dwFileAttributes);
        bool keep = true;
        if (link) {
            item.assign(text).append(name);
            const Followed target = follow(item, ec);
            if (ec) {
                if (!sink.failure(FailureKind::Status, item, ec))
                    return true;
                keep = false;
            }
            type = target.type;
        }
        if (keep && (request.filter == bfs::status_error || type == request.filter)) {
            if (request.fullPaths)
                item.assign(text).append(name);
            else
                item.assign(name);
            if (!sink.entry(
                    WalkEntry{item, type == bfs::file_not_found ? bfs::status_error : type}))
                return true;
        }
        if (request.recursive && !link && type == bfs::directory_file) {
            const std::size_t before = text.size();
            text.append(name);
            text += L'\\';
            if (!sink.handOn(text, visited)) {
                Enumeration child;
                if (child.open(text, ec)) {
                    stack.push_back(ListedFolder{std::move(child), text.size()});
                    continue;
                }
                if (ec) {
                    item.assign(text, 0, text.size() - 1);
                    if (!sink.failure(FailureKind::Open, item, ec))
                        return true;
                }
            }
            text.resize(before);
        }
        // On to the next entry: of this folder, or of the nearest ancestor that has one.
        for (;;) {
            ListedFolder& current = stack.back();
            if (current.entries.next(ec))
                break;
            if (ec) {
                if (stack.size() == 1)
                    item.assign(folder);
                else
                    item.assign(text, 0, current.textSize - 1); // without its trailing "\"
                if (!sink.failure(FailureKind::Read, item, ec))
                    return true;
            }
            stack.pop_back();
            if (stack.empty() || sink.stopping())
                return true;
            text.resize(stack.back().textSize);
        }
    }
}

/// Appends to a listing, and throws at the first failure after the walk has begun, as the
/// dependency's iterators do.
class ListingSink final : public Sink {
public:
    ListingSink(VxBuffer<VxString>& result, bool recursive, TreeCall& call) noexcept
        : m_result(result), m_recursive(recursive), m_call(call) {}
    bool entry(const WalkEntry& entry) override {
        m_result.append(VxString(entry.path));
        if (m_call.watched()) {
            m_call.count(1);
            m_call.tick();
        }
        return !m_call.cancelled();
    }
    bool failure(FailureKind kind, std::wstring_view path, const error_code& code) override {
        // Told to the call; thrown, unless the call goes on past it.
        m_call.fail(code, path);
        if (m_call.keepGoing())
            return true;
        if (kind == FailureKind::Status)
            throw walkmessages::walkError(m_recursive ? kRecursiveError : kStatusError,
                                          bfs::path(std::wstring(path)), code);
        throw walkmessages::walkError(m_recursive ? kRecursiveError : kReadError,
                                      bfs::path(std::wstring(path)), code);
    }
    bool stopping() const override { return m_call.cancelled(); }

private:
    VxBuffer<VxString>& m_result;
    bool m_recursive;
    TreeCall& m_call;
};

/// Hands a streaming walk's findings to the caller's visitor.
class VisitorSink final : public Sink {
public:
    explicit VisitorSink(WalkVisitor& visitor) noexcept : m_visitor(visitor) {}
    bool entry(const WalkEntry& entry) override { return m_visitor.entry(entry); }
    bool failure(FailureKind, std::wstring_view path, const error_code& code) override {
        recordFailure(code, path);
        return m_visitor.failure(path, code);
    }

private:
    WalkVisitor& m_visitor;
};

/// One folder to list with everything below it, into its own chunk. It holds no handle: the
/// worker that takes it opens the folder, so queued jobs keep no enumeration open.
struct ListJob {
    std::wstring text; ///< the top: the folder as given; below: its full path text and "\"
    Chunk* chunk = nullptr;
    bool top = false;
};

using ListPool = JobPool<ListJob>;

/// Entries a chunk gathers between two reports to the run (its count of entries listed).
constexpr std::size_t kReportStep = 256;

/// Lists one job of a parallel listing into its chunk: hands subfolders to other workers
/// once the walk has visited a few hundred entries (each leaves a hole where its subtree's
/// chunk goes), and records the first failure instead of throwing it; the walk ends there.
class ChunkSink final : public Sink {
public:
    ChunkSink(ListRun& run, ListPool& pool, Chunk& chunk, TreeCall& call) noexcept
        : m_run(run), m_pool(pool), m_chunk(chunk), m_call(call) {}
    ChunkSink(const ChunkSink&) = delete;
    ChunkSink& operator=(const ChunkSink&) = delete;

    bool entry(const WalkEntry& entry) override {
        m_chunk.add(entry.path);
        if (m_chunk.count() - m_reported >= kReportStep)
            report();
        m_call.tick();
        return !m_call.cancelled();
    }
    bool failure(FailureKind, std::wstring_view path, const error_code& code) override {
        // Told (and without keepGoing thrown) by the splice, on the caller's thread, in the
        // listing's order; every failure of a recursive listing has the recursive iterator's
        // message.
        m_chunk.fail(kRecursiveError, bfs::path(std::wstring(path)), code, std::wstring(path));
        return m_call.keepGoing();
    }
    bool handOn(const std::wstring& prefix, std::size_t visited) override {
        if (visited < kEntriesBeforeOffers || !m_pool.wouldTake())
            return false;
        if (!m_spare)
            m_spare = m_run.newChunk();
        ListJob job{prefix, m_spare, false};
        if (!m_pool.offer(job))
            return false;
        m_chunk.handedOn(m_spare);
        m_spare = nullptr;
        return true;
    }
    bool stopping() const override { return m_pool.stopping() || m_call.cancelled(); }

    /// Tells the call how many entries the chunk gathered since it last told.
    void report() {
        const std::size_t listed = m_chunk.count();
        if (listed > m_reported) {
            m_call.count(listed - m_reported);
            m_reported = listed;
        }
    }

private:
    ListRun& m_run;
    ListPool& m_pool;
    Chunk& m_chunk;
    TreeCall& m_call;
    Chunk* m_spare = nullptr; ///< a chunk made for an offer that was refused
    std::size_t m_reported = 0;
};

/// Does one job of a parallel listing. The top folder is walked as the serial listing walks
/// it (one that cannot be opened lists nothing); a subfolder below it as the serial walk's
/// descent into it.
void listJob(const ListingRequest& request, ListRun& run, ListPool& pool, ListJob& job,
             TreeCall& call) {
    if (call.cancelled())
        return;
    ChunkSink sink(run, pool, *job.chunk, call);
    error_code ec;
    if (job.top) {
        walk(job.text, folderPrefix(job.text), request, sink, ec);
    } else {
        const std::wstring folder(job.text, 0, job.text.size() - 1);
        if (!walk(folder, std::move(job.text), request, sink, ec) && ec)
            sink.failure(FailureKind::Open, folder, ec);
    }
    sink.report();
}

// --- Sizes -----------------------------------------------------------------------------------

/// The absolute form of the caller's text, "\" only (the way the sizes name every entry).
std::wstring absoluteText(std::wstring_view folder) {
    const bfs::path given{std::wstring(folder)};
    if (given.is_absolute())
        return std::wstring(folder);
    return bfs::absolute(given, bfs::current_path()).make_preferred().wstring();
}

/// An identity that could not be read: the folder is measured (it may be its only visit).
bool unknown(const FileIdentity& identity) noexcept {
    return identity.volume == 0 && identity.high == 0 && identity.low == 0;
}

/// An open folder handle that closes itself.
class FolderHandle {
public:
    FolderHandle() = default;
    explicit FolderHandle(HANDLE handle) noexcept : m_handle(handle) {}
    FolderHandle(FolderHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE)) {}
    FolderHandle& operator=(FolderHandle&& other) noexcept {
        if (this != &other) {
            close();
            m_handle = std::exchange(other.m_handle, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() { close(); }

    bool valid() const noexcept { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const noexcept { return m_handle; }
    void close() noexcept {
        if (valid())
            ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

/// Opens the folder whose absolute text (with its trailing "\") is `text`, links followed,
/// for reading its entries; the handle also gives the folder's identity.
FolderHandle openFolder(const std::wstring& text, error_code& ec) {
    ec.clear();
    std::wstring_view named(text);
    // "C:\dir\" names the folder C:\dir; a volume's root keeps its "\".
    if (named.size() > 1 && named.back() == L'\\' && named[named.size() - 2] != L':')
        named.remove_suffix(1);
    FolderHandle folder(::CreateFileW(toNativeString(named).c_str(),
                                      FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.valid())
        ec = lastError();
    return folder;
}

/// One folder to measure with everything below it: open, and already claimed.
struct SizeJob {
    FolderHandle folder;
    std::wstring text; ///< absolute text, with its trailing "\"
    bool top = false;
    WalkOrder order; ///< its place in the walk
};

/// What the workers of one measureFolder call share.
class SizeRun {
public:
    SizeRun(std::wstring_view given, SubfolderCheck subfolderCheck, MeasureVisitor* failures,
            TreeCall& treeCall)
        : check(subfolderCheck), call(treeCall), shownTop(given), m_failures(failures) {}

    const SubfolderCheck check;
    TreeCall& call;
    const std::wstring shownTop; ///< the folder as the caller gave it, for the errors thrown
    std::wstring absoluteTop;    ///< its absolute text, as the walk names it (a SizeJob's text)
    std::atomic<unsigned long long> total{0};
    /// The top folder's read that failed after its first entries (set by the top's job only).
    error_code topReadError;

    /// Whether the open folder is measured for the first time in this call (then it is
    /// claimed). A folder whose identity cannot be read is measured.
    bool claim(const FolderHandle& folder) {
        error_code ec;
        const FileIdentity identity =
            identityOfOpen(reinterpret_cast<std::intptr_t>(folder.get()), ec);
        if (ec || unknown(identity))
            return true;
        return m_measured.claim(identity);
    }

    /// Tells the call (in walk order: `order` is the entry's place) and the caller's visitor,
    /// one thread at a time, what could not be measured: `path`, absolute below the top, in
    /// the caller's form.
    void report(const std::wstring& path, const error_code& ec, WalkOrder order) {
        if (isNotFound(ec))
            return;
        const std::wstring text = callersForm(path);
        call.fail(ec, text, std::move(order));
        if (!m_failures)
            return;
        const std::lock_guard<std::mutex> lock(m_reportMutex);
        m_failures->failure(text, ec);
    }

private:
    /// The entry at the absolute `path` below the top: the top as the caller gave it, joined
    /// with the names below it.
    std::wstring callersForm(const std::wstring& path) const {
        if (path.size() <= absoluteTop.size() ||
            path.compare(0, absoluteTop.size(), absoluteTop) != 0)
            return path;
        std::wstring text = shownTop;
        pathgrammar::appendJoinSeparator(text);
        text.append(path, absoluteTop.size(), std::wstring::npos);
        return text;
    }

    MeasureVisitor* const m_failures;
    ClaimedFolders m_measured;
    std::mutex m_reportMutex;
};

using SizePool = JobPool<SizeJob>;

/// Measures one job's folder and all below it that it does not hand to another worker: a
/// depth-first descent on an explicit stack. Each folder is read whole when it is entered
/// (GetFileInformationByHandleEx, FileIdBothDirectoryInfo) and closed at once; its entries
/// wait on one stack shared by the whole descent, so a descent holds no handle open.
class Sizer {
public:
    Sizer(SizeRun& run, SizePool* pool) : m_run(run), m_pool(pool), m_buffer(kBufferWords) {}
    Sizer(const Sizer&) = delete;
    Sizer& operator=(const Sizer&) = delete;
    ~Sizer() { flush(); }

    void run(SizeJob& job) {
        m_order = std::move(job.order);
        m_text = std::move(job.text);
        error_code ec;
        if (!read(job.folder, ec)) {
            if (job.top)
                raise(kOpenError, m_run.shownTop, ec);
            m_run.report(m_text.substr(0, m_text.size() - 1), ec, m_order);
            return;
        }
        walk(job.top);
    }

private:
    static constexpr std::size_t kBufferWords = 8 * 1024; ///< 64 KiB per read

    struct Item {
        std::size_t nameAt;
        std::size_t nameSize;
        DWORD attributes;
        DWORD tag; ///< the reparse tag, for a reparse point
        unsigned long long size;
    };
    struct Frame {
        std::size_t first;  ///< the folder's first item
        std::size_t cursor; ///< the next of the folder's items
        std::size_t end;
        std::size_t namesAt;
        std::size_t textSize; ///< length of the folder's absolute text, with its trailing "\"
        error_code readError; ///< a read that failed after the first entries
    };

    /// Reads the entries of `folder` (named by m_text), closes it and makes it the current
    /// folder; false with `ec` set when not even the first entries can be read.
    bool read(FolderHandle& folder, error_code& ec) {
        ec.clear();
        Frame frame{m_items.size(), m_items.size(), 0, m_names.size(), m_text.size(), {}};
        bool first = true;
        for (;;) {
            if (!::GetFileInformationByHandleEx(folder.get(), FileIdBothDirectoryInfo,
                                                m_buffer.data(),
                                                static_cast<DWORD>(m_buffer.size() * 8))) {
                const DWORD error = ::GetLastError();
                // An empty volume root has not even "." and "..".
                if (error != ERROR_NO_MORE_FILES && !(first && error == ERROR_FILE_NOT_FOUND)) {
                    if (first) {
                        ec = systemError(static_cast<int>(error));
                        folder.close();
                        return false;
                    }
                    frame.readError = systemError(static_cast<int>(error));
                }
                break;
            }
            first = false;
            const auto* at = reinterpret_cast<const unsigned char*>(m_buffer.data());
            for (;;) {
                const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
                const std::size_t nameSize = entry->FileNameLength / sizeof(wchar_t);
                const wchar_t* name = entry->FileName;
                const bool dots =
                    name[0] == L'.' && (nameSize == 1 || (nameSize == 2 && name[1] == L'.'));
                if (!dots) {
                    const bool reparse =
                        (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                    m_items.push_back(
                        Item{m_names.size(), nameSize, entry->FileAttributes,
                             reparse ? entry->EaSize : 0,
                             static_cast<unsigned long long>(entry->EndOfFile.QuadPart)});
                    m_names.append(name, nameSize);
                }
                if (entry->NextEntryOffset == 0)
                    break;
                at += entry->NextEntryOffset;
            }
        }
        folder.close();
        frame.end = m_items.size();
        m_frames.push_back(std::move(frame));
        return true;
    }

    void walk(bool top) {
        std::wstring path;
        for (;;) {
            if (m_run.call.cancelled()) {
                // What was counted stays counted.
                m_frames.clear();
                return;
            }
            m_run.call.tick();
            Frame& current = m_frames.back();
            if (current.cursor == current.end) {
                leave(top);
                if (m_frames.empty() || (m_pool && m_pool->stopping()))
                    return; // done, or another worker failed: the call ends
                continue;
            }
            const Item item = m_items[current.cursor++];
            path.assign(m_text).append(m_names, item.nameAt, item.nameSize);
            const bool link =
                (item.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                (item.tag == IO_REPARSE_TAG_SYMLINK || item.tag == IO_REPARSE_TAG_MOUNT_POINT);
            bfs::file_type type = typeOfAttributes(item.attributes);
            unsigned long long size = item.size;
            if (link) {
                error_code ec;
                const Followed target = follow(path, ec);
                if (ec)
                    m_run.report(path, ec, order(false));
                type = ec ? bfs::status_error : target.type;
                size = target.size;
            }
            if (type == bfs::directory_file) {
                enter(path);
            } else if (type == bfs::regular_file) {
                m_bytes += size;
                if (m_run.call.watched())
                    m_run.call.count(1, size);
            }
        }
    }

    /// Enters the subfolder `path` (links followed), or hands it to another worker.
    void enter(const std::wstring& path) {
        if (m_run.check && !allowed(path))
            return;
        std::wstring text = path;
        text += L'\\';
        error_code ec;
        FolderHandle folder = openFolder(text, ec);
        if (!folder.valid()) {
            m_run.report(path, ec, order(false));
            return;
        }
        if (!m_run.claim(folder))
            return; // measured already in this call, or being measured (a cycle)
        if (m_pool && m_pool->wouldTake()) {
            SizeJob job{std::move(folder), std::move(text), false, order(false)};
            if (m_pool->offer(job))
                return;
            folder = std::move(job.folder);
            text = std::move(job.text);
        }
        const std::size_t before = m_text.size();
        m_text = std::move(text);
        if (!read(folder, ec)) {
            m_run.report(path, ec, order(false));
            m_text.resize(before);
            return;
        }
    }

    /// The current folder's entries are done: back to its parent.
    void leave(bool top) {
        Frame& done = m_frames.back();
        if (done.readError) {
            // Only the top folder's failed read reaches the caller; below it, a failed read
            // ends that folder's contribution.
            if (top && m_frames.size() == 1)
                m_run.topReadError = done.readError;
            else
                m_run.report(m_text.substr(0, done.textSize - 1), done.readError, order(true));
        }
        // A folder's items follow those of its parent.
        const std::size_t itemsAt =
            m_frames.size() > 1 ? m_frames[m_frames.size() - 2].end : std::size_t{0};
        m_items.resize(itemsAt);
        m_names.resize(done.namesAt);
        m_frames.pop_back();
        flush();
        if (!m_frames.empty())
            m_text.resize(m_frames.back().textSize);
    }

    bool allowed(const std::wstring& path) const {
        try {
            return m_run.check(VxString(path));
        } catch (...) {
            return false; // the subfolder's walk failed before it began: it adds nothing
        }
    }

    /// The place in the walk of the current folder's entry taken last (with `afterEntries`,
    /// of the current folder's end), below the job's folder.
    WalkOrder order(bool afterEntries) const {
        WalkOrder order(m_order);
        for (const Frame& frame : m_frames)
            order.push_back(static_cast<std::uint32_t>(frame.cursor - frame.first - 1));
        if (afterEntries && !m_frames.empty())
            order.back() = kAfterEntries;
        return order;
    }

    /// The bytes counted so far go into the shared total.
    void flush() noexcept {
        if (m_bytes)
            m_run.total.fetch_add(m_bytes, std::memory_order_relaxed);
        m_bytes = 0;
    }

    SizeRun& m_run;
    SizePool* const m_pool;
    WalkOrder m_order;                   ///< the place of the job's folder in the walk
    std::vector<std::uint64_t> m_buffer; ///< one read's entries, 8-byte aligned
    std::wstring m_text; ///< the current folder's absolute text, with its trailing "\"
    std::vector<Item> m_items;
    std::wstring m_names;
    std::vector<Frame> m_frames;
    unsigned long long m_bytes = 0; ///< not yet in the total
};

} // namespace

void listFolder(std::wstring_view folder, const ListingRequest& request, VxBuffer<VxString>& result,
                TreeCall& call) {
    // A folder that cannot be opened gives the empty listing, with no report. The listing
    // never asks an external file protocol, so workers may list with one installed too.
    const std::size_t threads = request.recursive ? threadsFor(call.threads(), 0) : 1;
    if (threads == 1) {
        ListingSink sink(result, request.recursive, call);
        error_code ec;
        walk(folder, folderPrefix(folder), request, sink, ec);
        return;
    }
    ListRun run;
    ListJob top{std::wstring(folder), run.newChunk(), true};
    runJobs(
        threads, std::move(top),
        [&request, &run, &call](ListPool* pool, ListJob& job) {
            listJob(request, run, *pool, job, call);
        },
        &call);
    run.splice(result, call, threads);
}

bool walkFolder(std::wstring_view folder, const ListingRequest& request, WalkVisitor& visitor) {
    VisitorSink sink(visitor);
    error_code ec;
    if (walk(folder, folderPrefix(folder), request, sink, ec) || !ec)
        return true;
    recordFailure(ec, folder);
    visitor.failure(folder, ec);
    return false;
}

void measureFolder(std::wstring_view folder, unsigned long long& total, SubfolderCheck check,
                   MeasureVisitor* failures, TreeCall& call) {
    SizeRun run(folder, check, failures, call);
    SizeJob top;
    top.top = true;
    top.text = folderPrefix(absoluteText(folder));
    run.absoluteTop = top.text;
    {
        // The errors of a folder that cannot be listed, as the listing has them.
        Enumeration probe;
        error_code ec;
        if (!probe.open(folderPrefix(folder), ec)) {
            if (ec)
                raise(kOpenError, folder, ec);
            return;
        }
    }
    {
        error_code ec;
        top.folder = openFolder(top.text, ec);
        if (!top.folder.valid())
            raise(kOpenError, folder, ec);
    }
    run.claim(top.folder);

    // A caller's check is only ever asked on the caller's thread.
    const std::size_t threads = check ? 1 : threadsFor(call.threads(), 0);
    struct Counted {
        SizeRun& run;
        unsigned long long& total;
        ~Counted() { total += run.total.load(); }
    } counted{run, total};
    runJobs(
        threads, std::move(top),
        [&run](SizePool* pool, SizeJob& job) { Sizer(run, pool).run(job); }, &call);
    if (run.topReadError)
        raise(kReadError, run.shownTop, run.topReadError);
}

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
