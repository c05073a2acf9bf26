// Tree removal and moves on Windows.
//
// Boost.Filesystem already does here what the POSIX side builds itself: remove_all()
// opens every entry by handle without following reparse points and deletes it through
// that handle. A move is MoveFileExW, which never lets a folder replace anything; a file
// that goes to another volume is copied with the one file copy, which replaces an existing
// destination only with a complete copy, and the source is deleted after (a move whose source
// cannot be deleted fails, its copy staying).
#include "internal/NativeChanges.h"

#include "FolderEnumeration_win.h"
#include "internal/Diagnostics.h"
#include "internal/FileCopy.h"
#include "internal/NativePath.h"

#include <boost/filesystem/operations.hpp>

#include <windows.h>

namespace Tavrin::Voxmere::Foundation::detail {

namespace bfs = boost::filesystem;

namespace {

using winfs::Handle;

void setLastError(boost::system::error_code& ec) {
    ec.assign(static_cast<int>(::GetLastError()), boost::system::system_category());
}

/// Why the entry `path` (text for the native-path boundary) cannot be deleted, as an open for
/// deletion tells it (a sharing violation for a file held open without FILE_SHARE_DELETE,
/// access denied); 0 when it can be, or is gone.
DWORD refusalToDelete(const std::wstring& path) {
    const Handle entry(::CreateFileW(
        toNativeString(path).c_str(), DELETE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (entry.valid())
        return 0;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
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
    if (const DWORD error = refusalToDelete(path)) {
        recordFailure(static_cast<int>(error), path);
        return true;
    }
    return false;
}

} // namespace

void removeTree(const bfs::path& path, boost::system::error_code& ec, unsigned) {
    bfs::remove_all(path, ec);
    // The dependency's error names no entry, and where the system refuses the way it deletes
    // (Wine: ERROR_NOT_SUPPORTED) not the reason either: find the entry that stays, and why.
    if (ec)
        recordRefusedEntry(fromNativeString(path.native()));
}

void moveEntry(const bfs::path& from, const bfs::path& to, boost::system::error_code& ec) {
    // A folder never replaces anything on Windows. Ask for exactly that (no
    // MOVEFILE_REPLACE_EXISTING) rather than rely on it: Wine lets a folder replace a file.
    const DWORD attributes = ::GetFileAttributesW(from.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ec.clear();
        if (!::MoveFileExW(from.c_str(), to.c_str(), 0))
            setLastError(ec);
        return;
    }
    ec.clear();
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return;
    if (::GetLastError() != ERROR_NOT_SAME_DEVICE) {
        setLastError(ec);
        return;
    }
    // To another volume: a complete copy replaces an existing file in one step, then the
    // source goes. A source that cannot be deleted afterwards stays beside its copy, and the
    // move fails with the reason.
    if (copyOneFile(from, to, true, ec, TargetLink::replace) == CopyOutcome::copied &&
        !::DeleteFileW(from.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        setLastError(ec);
}

} // namespace Tavrin::Voxmere::Foundation::detail
