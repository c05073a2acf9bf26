// The tree removal on Windows (internal/TreeRemove.h).
//
// Boost.Filesystem already does here what the POSIX side builds itself: remove_all() opens
// every entry by handle without following reparse points and deletes it through that handle.
// A call that is watched or goes on past failures walks the tree itself, on the calling
// thread: links and junctions are removed themselves (symlink_status), folders emptied first.
#include "internal/TreeRemove.h"

#include "FolderEnumeration_win.h"
#include "internal/Diagnostics.h"
#include "internal/ErrorCodes.h"
#include "internal/NativePath.h"

#include <boost/filesystem/operations.hpp>

#include <string>
#include <system_error>
#include <vector>
#include <windows.h>

namespace Tavrin::Voxmere::Foundation::detail {

namespace bfs = boost::filesystem;

namespace {

using winfs::Handle;

/// Why the entry `path` (text for the native-path boundary) cannot be deleted, as an open for
/// deletion tells it (a sharing violation for a file held open without FILE_SHARE_DELETE,
/// access denied); no error when it can be, or is gone.
std::error_code refusalToDelete(const std::wstring& path) {
    const Handle entry(::CreateFileW(
        toNativeString(path).c_str(), DELETE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (entry.valid())
        return {};
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return {};
    return systemError(static_cast<int>(error));
}

/// After a removal failed: records the first entry left below `path`, in depth-first order
/// with an entry's contents before the entry, that cannot be deleted, with the reason; false
/// when every entry left could be. Links are not entered.
bool recordRefusedEntry(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(toNativeString(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        const std::wstring prefix = winfs::folderPrefix(path);
        WIN32_FIND_DATAW data;
        const HANDLE find =
            ::FindFirstFileExW(toNativeString(prefix + L"*").c_str(), FindExInfoBasic, &data,
                               FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find != INVALID_HANDLE_VALUE) {
            bool found = false;
            do {
                found = !winfs::isDotOrDotDot(data.cFileName) &&
                        recordRefusedEntry(prefix + data.cFileName);
            } while (!found && ::FindNextFileW(find, &data));
            ::FindClose(find);
            if (found)
                return true;
        }
    }
    if (const std::error_code error = refusalToDelete(path)) {
        recordFailure(error, path);
        return true;
    }
    return false;
}

/// Removes what is inside `folder` (named `text` for the caller), then the folder; false when
/// something stayed. The first failure goes into `first`.
bool removeWalked(const bfs::path& folder, const std::wstring& text, TreeCall& call,
                  std::error_code& first) {
    const auto failed = [&](const boost::system::error_code& boostError,
                            const std::wstring& entry) {
        const std::error_code ec = fromBoost(boostError);
        call.fail(ec, entry);
        if (!first)
            first = ec;
        return false;
    };
    boost::system::error_code ec; // Boost.Filesystem's, as its calls here give it
    const bfs::file_status status = bfs::symlink_status(folder, ec);
    if (ec)
        return ec == boost::system::errc::no_such_file_or_directory || failed(ec, text);
    if (status.type() == bfs::directory_file) {
        call.tickNow(text);
        std::vector<std::wstring> entries;
        for (bfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path().filename().wstring());
        if (ec)
            return failed(ec, text);
        bool whole = true;
        for (const std::wstring& entry : entries) {
            if (call.cancelled())
                return false;
            std::wstring below = text;
            appendEntryName(below, entry.data(), entry.size());
            // Through the native-path boundary again: the entry's path may be long where its
            // folder's was not.
            if (!removeWalked(toNative(below), below, call, first)) {
                whole = false;
                if (!call.keepGoing() || call.cancelled())
                    return false;
            }
        }
        if (!whole)
            return false;
    }
    bfs::remove(folder, ec);
    if (ec && ec != boost::system::errc::no_such_file_or_directory)
        return failed(ec, text);
    call.count(1);
    return true;
}

} // namespace

void removeTree(const bfs::path& path, std::wstring_view text, std::error_code& ec,
                TreeCall& call) {
    ec.clear();
    if (!call.watched() && !call.keepGoing()) {
        boost::system::error_code removeError;
        bfs::remove_all(path, removeError);
        ec = fromBoost(removeError);
        // The dependency's error names no entry, and where the system refuses the way it
        // deletes (Wine: ERROR_NOT_SUPPORTED) not the reason either: find the entry that
        // stays, and why.
        if (ec)
            recordRefusedEntry(fromNativeString(path.native()));
        return;
    }
    std::error_code first;
    removeWalked(path, std::wstring(text), call, first);
    if (call.cancelled() && !first)
        first = std::make_error_code(std::errc::operation_canceled);
    ec = first;
}

} // namespace Tavrin::Voxmere::Foundation::detail
