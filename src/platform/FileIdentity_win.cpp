// File identities on Windows: FILE_ID_INFO (volume serial number and 128-bit file id), which
// is unique on every file system that has such ids (ReFS among them, where the 64-bit file
// index is not); the 64-bit index of GetFileInformationByHandle only where the volume cannot
// give FILE_ID_INFO. Both forms put the 64-bit index in the same place, so they compare.
#include "internal/FileIdentity.h"

#include "internal/ErrorCodes.h"

#include <windows.h>

#include <cstdint>

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

void setLastError(std::error_code& ec) {
    ec = systemError(static_cast<int>(::GetLastError()));
}

/// The little-endian 64-bit number in the eight bytes from `bytes`.
std::uint64_t littleEndian(const BYTE* bytes) noexcept {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

FileIdentity identityOfHandle(HANDLE file, std::error_code& ec) {
    ec.clear();
    FileIdentity id;
    FILE_ID_INFO info;
    if (::GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info)) {
        static_assert(sizeof info.FileId.Identifier == 2 * sizeof(std::uint64_t));
        // The id is little-endian: its first eight bytes hold the 64-bit index on volumes
        // whose ids are that index widened.
        id.volume = info.VolumeSerialNumber;
        id.low = littleEndian(info.FileId.Identifier);
        id.high = littleEndian(info.FileId.Identifier + 8);
        return id;
    }
    BY_HANDLE_FILE_INFORMATION basic;
    if (!::GetFileInformationByHandle(file, &basic)) {
        setLastError(ec);
        return {};
    }
    id.volume = basic.dwVolumeSerialNumber;
    id.low = (static_cast<std::uint64_t>(basic.nFileIndexHigh) << 32) | basic.nFileIndexLow;
    return id;
}

} // namespace

FileIdentity identityOf(const boost::filesystem::path& path, std::error_code& ec) {
    // No FILE_FLAG_OPEN_REPARSE_POINT: links and junctions are followed to their target.
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        setLastError(ec);
        return {};
    }
    const FileIdentity id = identityOfHandle(file, ec);
    ::CloseHandle(file);
    return id;
}

FileIdentity identityOfOpen(std::intptr_t handle, std::error_code& ec) {
    return identityOfHandle(reinterpret_cast<HANDLE>(handle), ec);
}

} // namespace Tavrin::Voxmere::Foundation::detail
