// Which file-system object a path names: the one identity every cycle guard and same-file
// check of the library compares. POSIX: src/platform/FileIdentity_posix.cpp (device and
// inode); Windows: src/platform/FileIdentity_win.cpp (FILE_ID_INFO: the 64-bit volume serial
// number and the 128-bit file id, or the 64-bit file index on volumes that have no 128-bit
// ids).
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail {

/// Two paths name the same object exactly when their identities are equal. `low` holds the
/// inode, or the low half of the file id (the whole 64-bit index where that is all there is).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    friend bool operator==(const FileIdentity& a, const FileIdentity& b) noexcept {
        return a.volume == b.volume && a.high == b.high && a.low == b.low;
    }
    friend bool operator!=(const FileIdentity& a, const FileIdentity& b) noexcept {
        return !(a == b);
    }
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& id) const noexcept {
        std::uint64_t h = id.volume * 0x9E3779B97F4A7C15u;
        h ^= id.high + 0x7F4A7C159E3779B9u + (h << 6) + (h >> 2);
        h ^= id.low + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

/// The identity of what `path` (a native path) names, links followed. Sets `ec` when it
/// cannot be read (a missing path included).
FileIdentity identityOf(const boost::filesystem::path& path, std::error_code& ec);

/// The identity of an open file: `handle` is a Windows HANDLE, or a POSIX descriptor cast to
/// a pointer-sized integer. Sets `ec` when it cannot be read.
FileIdentity identityOfOpen(std::intptr_t handle, std::error_code& ec);

} // namespace Tavrin::Voxmere::Foundation::detail
