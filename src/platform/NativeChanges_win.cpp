// Moves on Windows.
//
// A move is MoveFileExW, which never lets a folder replace anything; a file
// that goes to another volume is copied with the one file copy, which replaces an existing
// destination only with a complete copy, and the source is deleted after (a move whose source
// cannot be deleted fails, its copy staying).
#include "internal/NativeChanges.h"

#include "FolderEnumeration_win.h"
#include "internal/Diagnostics.h"
#include "internal/ErrorCodes.h"
#include "internal/FileCopy.h"
#include "internal/NativePath.h"

#include <boost/filesystem/operations.hpp>

#include <windows.h>

namespace Tavrin::Voxmere::Foundation::detail {

namespace bfs = boost::filesystem;

namespace {

using winfs::Handle;

void setLastError(std::error_code& ec) {
    ec = systemError(static_cast<int>(::GetLastError()));
}

} // namespace

void moveEntry(const bfs::path& from, const bfs::path& to, std::error_code& ec) {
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

bool moveFailedAtDestination(const bfs::path& from, const bfs::path& to,
                             const std::error_code& ec) {
    if (::GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES)
        return false; // the source is missing or cannot be reached
    switch (ec.value()) {
    case ERROR_PATH_NOT_FOUND: // the source is there: the folder of `to` is missing
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_DIRECTORY:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return true;
    case ERROR_ACCESS_DENIED: {
        // Refused at the destination when what is there may not be replaced: a read-only
        // file or a folder.
        const DWORD target = ::GetFileAttributesW(to.c_str());
        return target != INVALID_FILE_ATTRIBUTES &&
               (target & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
    }
    default:
        return false;
    }
}

} // namespace Tavrin::Voxmere::Foundation::detail
