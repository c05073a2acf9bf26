// Folder walks on Windows, on FindFirstFileExW (FindExInfoBasic, FIND_FIRST_EX_LARGE_FETCH):
// the enumeration gives each entry's attributes and size, so only links cost a further query.
//
// Every path handed to Windows goes through the native-path boundary (NativePath.h), which
// gives a long one its "\\?\" form; the walks themselves keep the caller's text, build each
// entry's path from it, and name that text in every error. Symbolic links and junctions are
// links: listed under their followed type and never descended into by the listing; followed by
// the sizes, with a guard against a folder that is already being measured further up. The
// descent is an explicit stack, never a recursion.
#include "FolderEnumeration_win.h"
#include "internal/Diagnostics.h"
#include "internal/FileIdentity.h"
#include "internal/TreeWalk.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <windows.h>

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

struct MeasuredFolder {
    Enumeration entries;
    std::size_t textSize; ///< length of the folder's absolute text, with its trailing "\"
};

/// The absolute form of the caller's text, "\" only (the way the sizes name every entry).
std::wstring absoluteText(std::wstring_view folder) {
    const bfs::path given{std::wstring(folder)};
    if (given.is_absolute())
        return std::wstring(folder);
    return bfs::absolute(given, bfs::current_path()).make_preferred().wstring();
}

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
    std::wstring text = folderPrefix(absoluteText(folder));
    const std::wstring shownTop(folder);
    // Each distinct folder is measured once, however many links lead to it.
    std::unordered_set<FileIdentity, FileIdentityHash> measured;
    const auto firstVisit = [&measured](const std::wstring& path) {
        error_code ec;
        const FileIdentity identity = identityOf(bfs::path(toNativeString(path)), ec);
        return ec || measured.insert(identity).second;
    };
    const auto report = [failures](const std::wstring& path, const error_code& ec) {
        if (failures && !isNotFound(ec))
            failures->failure(path, ec);
    };
    std::vector<MeasuredFolder> stack;
    {
        Enumeration first;
        error_code ec;
        if (!first.open(folderPrefix(folder), ec)) {
            if (ec)
                raise(kOpenError, shownTop, ec);
            return;
        }
        firstVisit(text);
        stack.push_back(MeasuredFolder{std::move(first), text.size()});
    }
    const bool counting = progressEnabled();
    std::wstring path;
    for (;;) {
        MeasuredFolder& current = stack.back();
        const WIN32_FIND_DATAW& data = current.entries.data();
        path.assign(text).append(data.cFileName);
        error_code ec;
        const bool link = isLink(data);
        bfs::file_type type = typeOfAttributes(data.dwFileAttributes);
        unsigned long long size =
            (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (link) {
            const Followed target = follow(path, ec);
            if (ec)
                report(path, ec);
            type = ec ? bfs::status_error : target.type;
            size = target.size;
        }
        if (type == bfs::directory_file) {
            bool allowed = true;
            if (check) {
                try {
                    allowed = check(VxString(path));
                } catch (...) {
                    allowed = false; // the subfolder's walk failed before it began
                }
            }
            if (allowed && firstVisit(path)) {
                const std::size_t before = text.size();
                text.append(data.cFileName);
                text += L'\\';
                Enumeration child;
                if (child.open(text, ec)) {
                    if (counting)
                        setProgressFolder(text);
                    stack.push_back(MeasuredFolder{std::move(child), text.size()});
                    continue;
                }
                if (ec)
                    report(path, ec);
                text.resize(before);
            }
        } else if (type == bfs::regular_file) {
            total += size;
            if (counting)
                addProgress(1, size);
        }
        // On to the next entry. Only the top folder's failed read reaches the caller; below
        // it, a failed read ends that folder's contribution.
        for (;;) {
            MeasuredFolder& at = stack.back();
            if (at.entries.next(ec))
                break;
            if (ec && stack.size() == 1)
                raise(kReadError, shownTop, ec);
            if (ec)
                report(text.substr(0, at.textSize - 1), ec);
            stack.pop_back();
            if (stack.empty())
                return;
            text.resize(stack.back().textSize);
        }
    }
}

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
