// The file copy on Windows.
//
// CopyFileW copies data, attributes and the last-write time, but it writes into its
// destination directly. So every copy goes into a new hidden name in the destination's folder
// first; MoveFileExW then puts that file in place in one step: without
// MOVEFILE_REPLACE_EXISTING for a new destination (so that nothing that appeared meanwhile is
// replaced), with it for an overwrite. Whatever fails, the hidden file is deleted again.
#include "internal/FileCopy.h"
#include "internal/NativeChanges.h"
#include "internal/NativePath.h"

#include <atomic>
#include <string>

#include <windows.h>

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

void setError(boost::system::error_code& ec, DWORD error) {
    ec.assign(static_cast<int>(error != 0 ? error : ERROR_GEN_FAILURE),
              boost::system::system_category());
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME;
}

/// A fresh hidden name in the folder of `to`, as the native-path boundary hands it over: the
/// name is longer than the destination's, so it may need the "\\?\" form where `to` did not.
std::wstring temporaryPath(const boost::filesystem::path& to) {
    static std::atomic<unsigned long> s_counter{0};
    const std::wstring& text = to.native();
    std::size_t cut = text.find_last_of(L"\\/");
    cut = cut == std::wstring::npos ? 0 : cut + 1;
    std::wstring name = text.substr(cut, 16);
    std::wstring hidden = text.substr(0, cut);
    hidden += L'.';
    hidden += name;
    hidden += L".vxcopy-";
    hidden += std::to_wstring(::GetCurrentProcessId());
    hidden += L'-';
    hidden += std::to_wstring(s_counter.fetch_add(1) + 1);
    return toNativeString(hidden);
}

void discard(const std::wstring& hidden) {
    ::SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_NORMAL); // a read-only copy, too
    ::DeleteFileW(hidden.c_str());
}

/// Whether the file `path` can be opened for reading now.
bool canRead(const boost::filesystem::path& path) {
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(handle);
    return true;
}

/// Whether the link `path` leads to nothing.
bool leadsNowhere(const boost::filesystem::path& path) {
    const HANDLE target = ::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target != INVALID_HANDLE_VALUE) {
        ::CloseHandle(target);
        return false;
    }
    return isMissing(::GetLastError());
}

/// The reason why `to` could not be replaced: a replacement refused as access denied may be
/// refused because someone holds the file open without letting it be deleted, which an open
/// for deletion tells as a sharing violation.
DWORD whyNotReplaced(const boost::filesystem::path& to, DWORD error) {
    if (error != ERROR_ACCESS_DENIED)
        return error;
    const HANDLE target =
        ::CreateFileW(to.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (target != INVALID_HANDLE_VALUE) {
        ::CloseHandle(target);
        return error;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : error;
}

} // namespace

CopyOutcome copyOneFile(const boost::filesystem::path& from, const boost::filesystem::path& to,
                        bool overwrite, boost::system::error_code& ec, TargetLink links,
                        bool* atTarget) {
    ec.clear();
    if (atTarget)
        *atTarget = false;
    const DWORD source = ::GetFileAttributesW(from.c_str());
    if (source == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        setError(ec, error);
        return isMissing(error) ? CopyOutcome::missing : CopyOutcome::failed;
    }
    if ((source & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        setError(ec, ERROR_ACCESS_DENIED);
        return CopyOutcome::notRegular;
    }
    // From here on a failure is the destination's, unless the source cannot be read.
    if (atTarget)
        *atTarget = true;
    const DWORD target = ::GetFileAttributesW(to.c_str());
    if (target != INVALID_FILE_ATTRIBUTES) {
        if (!overwrite) {
            setError(ec, ERROR_FILE_EXISTS);
            return CopyOutcome::exists;
        }
        boost::system::error_code idError;
        const FileIdentity targetId = identityOf(to, idError);
        if (!idError) {
            const FileIdentity sourceId = identityOf(from, idError);
            if (!idError && sourceId == targetId) {
                setError(ec, ERROR_FILE_EXISTS);
                return CopyOutcome::sameFile;
            }
        }
        if ((target & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            setError(ec, ERROR_ACCESS_DENIED);
            return CopyOutcome::failed;
        }
        // A link at the destination: the tree copy never writes through one, and no copy
        // writes through one that leads nowhere.
        if ((target & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && links != TargetLink::replace &&
            (links == TargetLink::refuse || leadsNowhere(to))) {
            setError(ec, ERROR_CANT_RESOLVE_FILENAME);
            return CopyOutcome::failed;
        }
    }

    std::wstring hidden;
    for (int attempt = 0; attempt < 100; ++attempt) {
        hidden = temporaryPath(to);
        if (::CopyFileW(from.c_str(), hidden.c_str(), TRUE))
            break;
        const DWORD error = ::GetLastError();
        hidden.clear();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            setError(ec, error);
            if (atTarget)
                *atTarget = canRead(from);
            return isMissing(error) && ::GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES
                       ? CopyOutcome::missing
                       : CopyOutcome::failed;
        }
    }
    if (hidden.empty()) {
        setError(ec, ERROR_FILE_EXISTS);
        return CopyOutcome::failed;
    }
    const DWORD flags = overwrite ? MOVEFILE_REPLACE_EXISTING : 0;
    if (!::MoveFileExW(hidden.c_str(), to.c_str(), flags)) {
        const DWORD error = whyNotReplaced(to, ::GetLastError());
        discard(hidden);
        setError(ec, error);
        return !overwrite && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                   ? CopyOutcome::exists
                   : CopyOutcome::failed;
    }
    return CopyOutcome::copied;
}

} // namespace Tavrin::Voxmere::Foundation::detail
