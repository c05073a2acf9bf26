// Folder walks on Windows, on the dependency's directory iterator: the enumeration supplies
// each entry's type and attributes, so only reparse points cost a further query. The
// descent is an explicit stack of iterators, never a recursion.
#include "internal/TreeWalk.h"

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail::treewalk {
namespace {

using boost::system::error_code;

[[noreturn]] void raise(const char* what, const bfs::path& path, const error_code& error) {
    throw bfs::filesystem_error(what, path, error);
}

void appendName(std::wstring& text, const bfs::path& entry) {
    const bfs::path name = entry.filename();
    appendFromNative(text, name.c_str(), name.native().size());
}

// --- Listing ---------------------------------------------------------------------------------

struct ListedFolder {
    bfs::path path; ///< as the iterator was opened, for errors
    bfs::directory_iterator it;
    std::size_t textSize; ///< length of the folder's full text, with its trailing "\"
};

// --- Sizes -----------------------------------------------------------------------------------

/// A folder's identity: its volume and its file index.
struct FileId {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
};

bool fileIdOf(const bfs::path& folder, FileId& id) {
    const HANDLE handle =
        ::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL known = ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (!known)
        return false;
    id.volume = info.dwVolumeSerialNumber;
    id.high = info.nFileIndexHigh;
    id.low = info.nFileIndexLow;
    return true;
}

struct MeasuredFolder {
    bfs::path path; ///< absolute, except for the top folder's iterator (opened as given)
    bfs::directory_iterator it;
    bool belowLink; ///< entered through a link or below one: a cycle is possible from here
    int idState;    ///< 0 not asked yet, 1 known, 2 not available
    FileId id;
};

/// Whether `folder` is one of the folders of `descent` (asked only below a link: without
/// one the folders form a tree and cannot repeat).
bool isOnDescent(const bfs::path& folder, std::vector<MeasuredFolder>& descent) {
    FileId id;
    if (!fileIdOf(folder, id))
        return false;
    for (MeasuredFolder& entered : descent) {
        if (entered.idState == 0)
            entered.idState = fileIdOf(entered.path, entered.id) ? 1 : 2;
        if (entered.idState == 1 && entered.id.volume == id.volume && entered.id.high == id.high &&
            entered.id.low == id.low)
            return true;
    }
    return false;
}

} // namespace

void listFolder(std::wstring_view folder, const ListingRequest& request,
                VxBuffer<VxString>& result) {
    const bfs::directory_iterator end;
    error_code ec;
    const bfs::path root = toNative(folder);
    bfs::directory_iterator first(root, bfs::directory_options::none, ec);
    if (ec || first == end)
        return;
    std::wstring text(folder);
    if (!text.empty() && text.back() != L'\\' && text.back() != L':')
        text += L'\\';
    std::vector<ListedFolder> stack;
    stack.push_back(ListedFolder{root, std::move(first), text.size()});
    for (;;) {
        const bfs::directory_entry& entry = *stack.back().it;
        const bfs::file_type type = entry.status().type();
        if (request.filter == bfs::status_error || type == request.filter) {
            std::wstring item = request.fullPaths ? text : std::wstring();
            appendName(item, entry.path());
            result.append(VxString(std::move(item)));
        }
        if (request.recursive && type == bfs::directory_file) {
            const bfs::file_status link = entry.symlink_status(ec);
            if (ec)
                raise(kRecursiveError, entry.path(), ec);
            if (!bfs::is_symlink(link)) {
                bfs::path path = entry.path();
                bfs::directory_iterator child(path, bfs::directory_options::none, ec);
                if (ec)
                    raise(kRecursiveError, path, ec);
                if (child != end) {
                    appendName(text, path);
                    text += L'\\';
                    stack.push_back(ListedFolder{std::move(path), std::move(child), text.size()});
                    continue;
                }
            }
        }
        // On to the next entry: of this folder, or of the nearest ancestor that has one.
        for (;;) {
            ListedFolder& current = stack.back();
            current.it.increment(ec);
            if (ec)
                raise(request.recursive ? kRecursiveError : kReadError, current.path, ec);
            if (current.it != end)
                break;
            stack.pop_back();
            if (stack.empty())
                return;
            text.resize(stack.back().textSize);
        }
    }
}

bool walkFolder(std::wstring_view folder, const ListingRequest& request, WalkVisitor& visitor) {
    const bfs::directory_iterator end;
    error_code ec;
    const bfs::path root = toNative(folder);
    bfs::directory_iterator first(root, bfs::directory_options::none, ec);
    if (ec) {
        visitor.failure(folder, ec);
        return false;
    }
    if (first == end)
        return true;
    std::wstring text(folder);
    if (!text.empty() && text.back() != L'\\' && text.back() != L':')
        text += L'\\';
    std::vector<ListedFolder> stack;
    stack.push_back(ListedFolder{root, std::move(first), text.size()});
    std::wstring item;
    for (;;) {
        const bfs::directory_entry& entry = *stack.back().it;
        bfs::file_type type = entry.status(ec).type();
        std::wstring full = text;
        appendName(full, entry.path());
        if (ec) {
            if (!visitor.failure(full, ec))
                return true;
            type = bfs::status_error;
        }
        if (request.filter == bfs::status_error || type == request.filter) {
            item = request.fullPaths ? full : std::wstring();
            if (!request.fullPaths)
                appendName(item, entry.path());
            if (!visitor.entry(WalkEntry{item, type}))
                return true;
        }
        if (request.recursive && type == bfs::directory_file) {
            const bfs::file_status link = entry.symlink_status(ec);
            if (!ec && !bfs::is_symlink(link)) {
                bfs::path path = entry.path();
                bfs::directory_iterator child(path, bfs::directory_options::none, ec);
                if (ec) {
                    if (!visitor.failure(full, ec))
                        return true;
                } else if (child != end) {
                    text = full;
                    text += L'\\';
                    stack.push_back(ListedFolder{std::move(path), std::move(child), text.size()});
                    continue;
                }
            } else if (ec && !visitor.failure(full, ec)) {
                return true;
            }
        }
        for (;;) {
            ListedFolder& current = stack.back();
            current.it.increment(ec);
            if (ec) {
                std::wstring at = text;
                if (stack.size() > 1)
                    at.pop_back();
                else
                    at.assign(folder);
                if (!visitor.failure(at, ec))
                    return true;
            }
            if (!ec && current.it != end)
                break;
            stack.pop_back();
            if (stack.empty())
                return true;
            text.resize(stack.back().textSize);
        }
    }
}

void measureFolder(std::wstring_view folder, unsigned long long& total, SubfolderCheck check,
                   MeasureVisitor* failures) {
    const bfs::directory_iterator end;
    const bfs::path given = toNative(folder);
    bfs::directory_iterator first(given, bfs::directory_options::none); // throws when it fails
    if (first == end)
        return;
    // Entries below the folder are measured by their absolute paths.
    const bfs::path top = given.is_absolute() ? given : bfs::absolute(given, bfs::current_path());
    std::vector<MeasuredFolder> stack;
    stack.push_back(MeasuredFolder{top, std::move(first), false, 0, FileId()});
    for (;;) {
        MeasuredFolder& current = stack.back();
        const bfs::directory_entry& entry = *current.it;
        const bfs::path path = current.path / entry.path().filename();
        error_code ec;
        const bfs::file_status status = entry.status(ec);
        if (ec && failures && ec != boost::system::errc::no_such_file_or_directory)
            failures->failure(fromNativeString(path.native()), ec);
        if (!ec && status.type() == bfs::directory_file) {
            bool allowed = true;
            if (check) {
                try {
                    allowed = check(fromNative(path));
                } catch (...) {
                    allowed = false; // the subfolder's walk failed before it began
                }
            }
            const bfs::file_status link = entry.symlink_status(ec);
            const bool belowLink = current.belowLink || ec || !bfs::is_directory(link);
            if (allowed && !(belowLink && isOnDescent(path, stack))) {
                bfs::directory_iterator child(path, bfs::directory_options::none, ec);
                if (ec && failures)
                    failures->failure(fromNativeString(path.native()), ec);
                if (!ec && child != end) {
                    stack.push_back(MeasuredFolder{path, std::move(child), belowLink, 0, FileId()});
                    continue;
                }
            }
        } else if (!ec) {
            const auto size = bfs::file_size(path, ec);
            if (!ec)
                total += static_cast<unsigned long long>(size);
        }
        // On to the next entry. Only the top folder's failed read reaches the caller; below
        // it, a failed read ends that folder's contribution.
        for (;;) {
            MeasuredFolder& at = stack.back();
            at.it.increment(ec);
            if (ec && stack.size() == 1)
                raise(kReadError, given, ec);
            if (ec && failures)
                failures->failure(fromNativeString(at.path.native()), ec);
            if (!ec && at.it != end)
                break;
            stack.pop_back();
            if (stack.empty())
                return;
        }
    }
}

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
