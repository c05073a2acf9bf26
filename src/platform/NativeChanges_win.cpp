// Identities, tree removal and moves on Windows.
//
// Boost.Filesystem already does here what the POSIX side builds itself: remove_all()
// opens every entry by handle without following reparse points and deletes it through
// that handle. A move is MoveFileExW, which never lets a folder replace anything; a file
// that goes to another volume is copied with the one file copy, which replaces an existing
// destination only with a complete copy, and the source is deleted after.
#include "internal/NativeChanges.h"

#include "internal/FileCopy.h"

#include <boost/filesystem/operations.hpp>

#include <cstring>

#include <windows.h>

namespace Tavrin::Voxmere::Foundation::detail {

namespace bfs = boost::filesystem;

namespace {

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

void setLastError(boost::system::error_code& ec) {
    ec.assign(static_cast<int>(::GetLastError()), boost::system::system_category());
}

} // namespace

FileIdentity identityOf(const bfs::path& path, boost::system::error_code& ec) {
    ec.clear();
    // No FILE_FLAG_OPEN_REPARSE_POINT: links and junctions are followed to their target.
    const Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        setLastError(ec);
        return {};
    }
    FileIdentity id;
#if defined(_WIN32_WINNT) && _WIN32_WINNT >= 0x0602
    FILE_ID_INFO info;
    if (::GetFileInformationByHandleEx(file.get(), FileIdInfo, &info, sizeof info)) {
        static_assert(sizeof info.FileId.Identifier == 2 * sizeof(std::uint64_t));
        id.volume = info.VolumeSerialNumber;
        std::memcpy(&id.high, info.FileId.Identifier, sizeof id.high);
        std::memcpy(&id.low, info.FileId.Identifier + sizeof id.high, sizeof id.low);
        return id;
    }
#endif
    BY_HANDLE_FILE_INFORMATION basic;
    if (!::GetFileInformationByHandle(file.get(), &basic)) {
        setLastError(ec);
        return {};
    }
    id.volume = basic.dwVolumeSerialNumber;
    id.low = (static_cast<std::uint64_t>(basic.nFileIndexHigh) << 32) | basic.nFileIndexLow;
    return id;
}

void removeTree(const bfs::path& path, boost::system::error_code& ec) {
    bfs::remove_all(path, ec);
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
    // source goes. A source that cannot be deleted afterwards stays, and the move counts.
    if (copyOneFile(from, to, true, ec) == CopyOutcome::copied) {
        ::DeleteFileW(from.c_str());
    }
}

} // namespace Tavrin::Voxmere::Foundation::detail
