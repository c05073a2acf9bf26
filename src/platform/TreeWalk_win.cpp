// Folder walks on Windows, on FindFirstFileExW (FindExInfoBasic, FIND_FIRST_EX_LARGE_FETCH):
// the enumeration gives each entry's attributes and size, so only links cost a further query.
//
// Every path handed to Windows goes through the native-path boundary (NativePath.h), which
// gives a long one its "\\?\" form; the walks themselves keep the caller's text, build each
// entry's path from it, and name that text in every error. Symbolic links and junctions are
// links: listed under their followed type and never descended into by the listing; followed by
// the sizes, each distinct folder (FileIdentity) measured once per call. The descent is an
// explicit stack, never a recursion.
//
// Workers. The size walk hands subfolders to a WorkerPool (WorkerPool.h): each worker opens
// and measures whole subtrees with a descent of its own; the folders already measured in the
// call are one shared set of identities, claimed before a subfolder is entered or handed on.
#include "FolderEnumeration_win.h"
#include "internal/Diagnostics.h"
#include "internal/FileIdentity.h"
#include "internal/TreeWalk.h"
#include "internal/WorkerPool.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail::treewalk {
namespace {

using boost::system::error_code;
using namespace winfs;

[[noreturn]] void raise(const char* what, std::wstring_view path, const error_code& error) {
    recordFailure(error, path);
    throw bfs::filesystem_error(what, bfs::path(std::wstring(path)), error);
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
};

/// The listing's walk: each kept entry and each failure after the folder has been opened go
/// to `sink`. Returns false with `ec` set when `folder` cannot be opened (`ec` clear: it has
/// no entries).
bool walk(std::wstring_view folder, const ListingRequest& request, Sink& sink, error_code& ec) {
    ec.clear();
    std::wstring text = folderPrefix(folder);
    if (folder.empty()) {
        ec.assign(ERROR_PATH_NOT_FOUND, boost::system::system_category());
        return false;
    }
    std::vector<ListedFolder> stack;
    {
        Enumeration first;
        if (!first.open(text, ec))
            return false;
        stack.push_back(ListedFolder{std::move(first), text.size()});
    }
    const bool counting = progressEnabled();
    std::wstring item;
    for (;;) {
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
        if (counting)
            addProgress(1, 0);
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
            Enumeration child;
            if (child.open(text, ec)) {
                if (counting)
                    setProgressFolder(text);
                stack.push_back(ListedFolder{std::move(child), text.size()});
                continue;
            }
            if (ec) {
                item.assign(text, 0, text.size() - 1);
                if (!sink.failure(FailureKind::Open, item, ec))
                    return true;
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
            if (stack.empty())
                return true;
            text.resize(stack.back().textSize);
        }
    }
}

/// Appends to a listing, and throws at the first failure after the walk has begun, as the
/// dependency's iterators do.
class ListingSink final : public Sink {
public:
    ListingSink(VxBuffer<VxString>& result, bool recursive) noexcept
        : m_result(result), m_recursive(recursive) {}
    bool entry(const WalkEntry& entry) override {
        m_result.append(VxString(entry.path));
        return true;
    }
    bool failure(FailureKind kind, std::wstring_view path, const error_code& code) override {
        if (kind == FailureKind::Status)
            raise(m_recursive ? kRecursiveError : kStatusError, path, code);
        raise(m_recursive ? kRecursiveError : kReadError, path, code);
    }

private:
    VxBuffer<VxString>& m_result;
    bool m_recursive;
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

/// One folder to measure with everything below it, already claimed. The top folder comes
/// open (its failure to open is the caller's error); a subfolder is opened by its worker.
struct SizeJob {
    Enumeration entries;
    std::wstring text; ///< absolute text, with its trailing "\"
    bool top = false;
};

/// What the workers of one measureFolder call share.
class SizeRun {
public:
    SizeRun(SubfolderCheck subfolderCheck, MeasureVisitor* failures) noexcept
        : check(subfolderCheck), m_failures(failures) {}

    const SubfolderCheck check;
    std::atomic<unsigned long long> total{0};
    /// The top folder's read that failed after its entries (set by the top's job only).
    error_code topReadError;

    /// Whether the folder is measured for the first time in this call (then it is claimed).
    bool claim(const FileIdentity& identity) {
        if (unknown(identity))
            return true;
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_measured.insert(identity).second;
    }
    bool claim(const std::wstring& path) {
        error_code ec;
        const FileIdentity identity = identityOf(bfs::path(toNativeString(path)), ec);
        return ec || claim(identity);
    }

    /// Tells the caller's visitor, one thread at a time, what could not be measured.
    void report(const std::wstring& path, const error_code& ec) {
        if (!m_failures || isNotFound(ec))
            return;
        const std::lock_guard<std::mutex> lock(m_reportMutex);
        m_failures->failure(path, ec);
    }

private:
    MeasureVisitor* const m_failures;
    std::mutex m_mutex;
    std::unordered_set<FileIdentity, FileIdentityHash> m_measured;
    std::mutex m_reportMutex;
};

using SizePool = WorkerPool<SizeJob, std::function<void(SizeJob&)>>;

struct MeasuredFolder {
    Enumeration entries;
    std::size_t textSize; ///< length of the folder's absolute text, with its trailing "\"
};

/// Measures one job's folder and all below it that it does not hand to another worker: a
/// depth-first descent on an explicit stack.
class Sizer {
public:
    Sizer(SizeRun& run, SizePool* pool) noexcept
        : m_run(run), m_pool(pool), m_progress(progressEnabled()) {}
    Sizer(const Sizer&) = delete;
    Sizer& operator=(const Sizer&) = delete;
    ~Sizer() { flush(); }

    void run(SizeJob& job) {
        m_text = std::move(job.text);
        if (!job.top) {
            error_code ec;
            if (!job.entries.open(m_text, ec)) {
                if (ec)
                    m_run.report(m_text.substr(0, m_text.size() - 1), ec);
                return;
            }
            if (m_progress)
                setProgressFolder(m_text);
        }
        m_stack.push_back(MeasuredFolder{std::move(job.entries), m_text.size()});
        walk(job.top);
    }

private:
    void walk(bool top) {
        std::wstring path;
        for (;;) {
            const WIN32_FIND_DATAW& data = m_stack.back().entries.data();
            path.assign(m_text).append(data.cFileName);
            error_code ec;
            const bool link = isLink(data);
            bfs::file_type type = typeOfAttributes(data.dwFileAttributes);
            unsigned long long size =
                (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            FileIdentity identity;
            if (link) {
                const Followed target = follow(path, ec);
                if (ec)
                    m_run.report(path, ec);
                type = ec ? bfs::status_error : target.type;
                size = target.size;
                identity = target.identity;
            }
            if (type == bfs::directory_file) {
                if (enter(path, data.cFileName, link, identity))
                    continue;
            } else if (type == bfs::regular_file) {
                m_bytes += size;
                if (m_progress)
                    addProgress(1, size);
            }
            // On to the next entry. Only the top folder's failed read reaches the caller;
            // below it, a failed read ends that folder's contribution.
            for (;;) {
                MeasuredFolder& at = m_stack.back();
                if (at.entries.next(ec))
                    break;
                if (ec && top && m_stack.size() == 1)
                    m_run.topReadError = ec;
                else if (ec)
                    m_run.report(m_text.substr(0, at.textSize - 1), ec);
                m_stack.pop_back();
                flush();
                if (m_stack.empty() || (m_pool && m_pool->stopping()))
                    return; // done, or another worker failed: the call ends
                m_text.resize(m_stack.back().textSize);
            }
        }
    }

    /// Enters the subfolder `path` (named `name` in the current folder), or hands it to
    /// another worker; true when it is now the current folder.
    bool enter(const std::wstring& path, const wchar_t* name, bool link,
               const FileIdentity& identity) {
        if (m_run.check && !allowed(path))
            return false;
        // A link's target was identified through the handle that followed it.
        if (!(link ? m_run.claim(identity) : m_run.claim(path)))
            return false; // measured already in this call, or being measured (a cycle)
        const std::size_t before = m_text.size();
        m_text.append(name);
        m_text += L'\\';
        if (m_pool && m_pool->wouldTake()) {
            SizeJob job{Enumeration(), m_text, false};
            if (m_pool->offer(job)) {
                m_text.resize(before);
                return false;
            }
        }
        Enumeration child;
        error_code ec;
        if (child.open(m_text, ec)) {
            if (m_progress)
                setProgressFolder(m_text);
            m_stack.push_back(MeasuredFolder{std::move(child), m_text.size()});
            return true;
        }
        if (ec)
            m_run.report(path, ec);
        m_text.resize(before);
        return false;
    }

    bool allowed(const std::wstring& path) const {
        try {
            return m_run.check(VxString(path));
        } catch (...) {
            return false; // the subfolder's walk failed before it began: it adds nothing
        }
    }

    /// The bytes counted so far go into the shared total.
    void flush() noexcept {
        if (m_bytes)
            m_run.total.fetch_add(m_bytes, std::memory_order_relaxed);
        m_bytes = 0;
    }

    SizeRun& m_run;
    SizePool* const m_pool;
    const bool m_progress;
    std::wstring m_text; ///< the current folder's absolute text, with its trailing "\"
    std::vector<MeasuredFolder> m_stack;
    unsigned long long m_bytes = 0; ///< not yet in the total
};

} // namespace

void listFolder(std::wstring_view folder, const ListingRequest& request,
                VxBuffer<VxString>& result) {
    // A folder that cannot be opened gives the empty listing, with no report.
    ListingSink sink(result, request.recursive);
    error_code ec;
    walk(folder, request, sink, ec);
}

bool walkFolder(std::wstring_view folder, const ListingRequest& request, WalkVisitor& visitor) {
    VisitorSink sink(visitor);
    error_code ec;
    if (walk(folder, request, sink, ec) || !ec)
        return true;
    recordFailure(ec, folder);
    visitor.failure(folder, ec);
    return false;
}

void measureFolder(std::wstring_view folder, unsigned long long& total, SubfolderCheck check,
                   MeasureVisitor* failures) {
    SizeRun run(check, failures);
    SizeJob top;
    top.top = true;
    top.text = folderPrefix(absoluteText(folder));
    {
        error_code ec;
        if (!top.entries.open(folderPrefix(folder), ec)) {
            if (ec)
                raise(kOpenError, folder, ec);
            return;
        }
    }
    run.claim(top.text);

    // A caller's check is only ever asked on the caller's thread.
    const std::size_t threads = check ? 1 : workerBudget(0);
    struct Counted {
        SizeRun& run;
        unsigned long long& total;
        ~Counted() { total += run.total.load(); }
    } counted{run, total};
    if (threads == 1) {
        Sizer(run, nullptr).run(top);
    } else {
        SizePool* self = nullptr;
        SizePool pool(threads, [&run, &self](SizeJob& job) { Sizer(run, self).run(job); });
        self = &pool;
        pool.run(std::move(top));
    }
    if (run.topReadError)
        raise(kReadError, folder, run.topReadError);
}

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
