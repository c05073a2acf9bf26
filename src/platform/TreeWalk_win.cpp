// Folder walks on Windows, on FindFirstFileExW (FindExInfoBasic, FIND_FIRST_EX_LARGE_FETCH):
// the enumeration gives each entry's attributes and size, so only links cost a further query.
//
// Every path handed to Windows goes through the native-path boundary (NativePath.h), which
// gives a long one its "\\?\" form; the walks themselves keep the caller's text, build each
// entry's path from it, and name that text in every error. Symbolic links and junctions are
// links: listed under their followed type and never descended into by the listing; followed by
// the sizes, with a guard against a folder that is already being measured further up. The
// descent is an explicit stack, never a recursion.
#include "internal/Diagnostics.h"
#include "internal/FileIdentity.h"
#include "internal/TreeWalk.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail::treewalk {
namespace {

using boost::system::error_code;

error_code lastError() {
    return error_code(static_cast<int>(::GetLastError()), boost::system::system_category());
}

[[noreturn]] void raise(const char* what, std::wstring_view path, const error_code& error) {
    recordFailure(error, path);
    throw bfs::filesystem_error(what, bfs::path(std::wstring(path)), error);
}

/// The caller's text of a folder with the separator that entry names follow: none when it is
/// empty or ends in "\" or ":".
std::wstring folderPrefix(std::wstring_view folder) {
    std::wstring text(folder);
    if (!text.empty() && text.back() != L'\\' && text.back() != L':')
        text += L'\\';
    return text;
}

bool isDotOrDotDot(const wchar_t* name) noexcept {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

/// A reparse point that the walks treat as a link: a symbolic link or a junction. Other
/// reparse points (placeholders, deduplicated files) are what their attributes say.
bool isLink(const WIN32_FIND_DATAW& data) noexcept {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
            data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

bfs::file_type typeOfAttributes(DWORD attributes) noexcept {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? bfs::directory_file : bfs::regular_file;
}

/// A missing target, as the dependency's status() sees it.
bool isNotFound(const error_code& ec) noexcept {
    const int value = ec.value();
    return value == ERROR_FILE_NOT_FOUND || value == ERROR_PATH_NOT_FOUND ||
           value == ERROR_INVALID_NAME || value == ERROR_BAD_NETPATH ||
           value == ERROR_BAD_NET_NAME || value == ERROR_INVALID_DRIVE || value == ERROR_NOT_READY;
}

class Handle {
public:
    explicit Handle(HANDLE handle) noexcept : m_handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid())
            ::CloseHandle(m_handle);
    }
    bool valid() const noexcept { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const noexcept { return m_handle; }

private:
    HANDLE m_handle;
};

/// Opens what `path` (caller's text) names, links followed, for reading its attributes.
HANDLE openFollowed(const std::wstring& path) {
    return ::CreateFileW(toNativeString(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

/// What a link's target is: its type and, for a file, its size. A missing target gives
/// file_not_found; any other failure sets `ec`.
struct Followed {
    bfs::file_type type = bfs::status_error;
    unsigned long long size = 0;
    FileIdentity identity;
};

Followed follow(const std::wstring& path, error_code& ec) {
    ec.clear();
    Followed followed;
    const Handle target(openFollowed(path));
    if (!target.valid()) {
        ec = lastError();
        if (isNotFound(ec)) {
            ec.clear();
            followed.type = bfs::file_not_found;
        }
        return followed;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(target.get(), &info)) {
        ec = lastError();
        return followed;
    }
    followed.type = typeOfAttributes(info.dwFileAttributes);
    followed.size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    error_code idError;
    followed.identity = identityOfOpen(reinterpret_cast<std::intptr_t>(target.get()), idError);
    return followed;
}

/// One open enumeration of a folder.
class Enumeration {
public:
    Enumeration() = default;
    Enumeration(const Enumeration&) = delete;
    Enumeration& operator=(const Enumeration&) = delete;
    Enumeration(Enumeration&& other) noexcept
        : m_find(std::exchange(other.m_find, INVALID_HANDLE_VALUE)), m_data(other.m_data) {}
    Enumeration& operator=(Enumeration&& other) noexcept {
        if (this != &other) {
            close();
            m_find = std::exchange(other.m_find, INVALID_HANDLE_VALUE);
            m_data = other.m_data;
        }
        return *this;
    }
    ~Enumeration() { close(); }

    /// Opens the folder whose entries are named `prefix` + name (caller's text) and moves to
    /// its first entry other than "." and "..". False with `ec` set when it cannot be opened;
    /// false with `ec` clear when it has no entries.
    bool open(const std::wstring& prefix, error_code& ec) {
        ec.clear();
        const NativeString pattern = toNativeString(prefix + L'*');
        m_find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &m_data,
                                    FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (m_find == INVALID_HANDLE_VALUE) {
            ec = lastError();
            // A volume's root has no "." or "..": when it has nothing else, the search finds
            // nothing at all. A file is no folder, whatever the search made of its name.
            const DWORD attributes = attributesOf(prefix);
            if (attributes != INVALID_FILE_ATTRIBUTES) {
                if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                    ec = make_error_code(boost::system::errc::not_a_directory); // as Boost's
                else if (ec.value() == ERROR_FILE_NOT_FOUND)
                    ec.clear();
            }
            return false;
        }
        if (!isDotOrDotDot(m_data.cFileName))
            return true;
        return next(ec);
    }

    /// Moves to the next entry other than "." and ".."; false at the end (ec clear) or when
    /// reading fails (ec set).
    bool next(error_code& ec) {
        ec.clear();
        for (;;) {
            if (!::FindNextFileW(m_find, &m_data)) {
                const DWORD error = ::GetLastError();
                if (error != ERROR_NO_MORE_FILES)
                    ec.assign(static_cast<int>(error), boost::system::system_category());
                return false;
            }
            if (!isDotOrDotDot(m_data.cFileName))
                return true;
        }
    }

    const WIN32_FIND_DATAW& data() const noexcept { return m_data; }

private:
    static DWORD attributesOf(std::wstring prefix) {
        // "C:\dir\" names the folder C:\dir; "C:\" and "C:" stay as they are.
        if (prefix.size() > 1 && prefix.back() == L'\\' && prefix[prefix.size() - 2] != L':')
            prefix.pop_back();
        return ::GetFileAttributesW(toNativeString(prefix).c_str());
    }
    void close() noexcept {
        if (m_find != INVALID_HANDLE_VALUE)
            ::FindClose(m_find);
        m_find = INVALID_HANDLE_VALUE;
    }

    HANDLE m_find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW m_data{};
};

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
    bool belowLink;       ///< entered through a link or below one: a cycle is possible from here
    bool identityKnown;
    FileIdentity identity;
};

/// Whether `identity` is that of one of the folders of `descent` (asked only below a link:
/// without one the folders form a tree and cannot repeat).
bool isOnDescent(const FileIdentity& identity, std::vector<MeasuredFolder>& descent,
                 const std::wstring& text) {
    for (MeasuredFolder& entered : descent) {
        if (!entered.identityKnown) {
            error_code ec;
            entered.identity =
                identityOf(bfs::path(toNativeString(text.substr(0, entered.textSize))), ec);
            entered.identityKnown = !ec;
            if (ec)
                continue;
        }
        if (entered.identity == identity)
            return true;
    }
    return false;
}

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

void measureFolder(std::wstring_view folder, unsigned long long& total, SubfolderCheck check) {
    std::wstring text = folderPrefix(absoluteText(folder));
    const std::wstring shownTop(folder);
    std::vector<MeasuredFolder> stack;
    {
        Enumeration first;
        error_code ec;
        if (!first.open(folderPrefix(folder), ec)) {
            if (ec)
                raise(kOpenError, shownTop, ec);
            return;
        }
        stack.push_back(MeasuredFolder{std::move(first), text.size(), false, false, {}});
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
        FileIdentity identity;
        bool identityKnown = false;
        if (link) {
            const Followed target = follow(path, ec);
            type = ec ? bfs::status_error : target.type;
            size = target.size;
            identity = target.identity;
            identityKnown = !ec && target.identity != FileIdentity();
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
            const bool belowLink = current.belowLink || link;
            if (allowed && belowLink && !identityKnown) {
                identity = identityOf(bfs::path(toNativeString(path)), ec);
                identityKnown = !ec;
            }
            if (allowed && !(belowLink && identityKnown && isOnDescent(identity, stack, text))) {
                const std::size_t before = text.size();
                text.append(data.cFileName);
                text += L'\\';
                Enumeration child;
                if (child.open(text, ec)) {
                    if (counting)
                        setProgressFolder(text);
                    stack.push_back(MeasuredFolder{std::move(child), text.size(), belowLink,
                                                   identityKnown, identity});
                    continue;
                }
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
            stack.pop_back();
            if (stack.empty())
                return;
            text.resize(stack.back().textSize);
        }
    }
}

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
