// What creating, copying, moving and removing need from the host beyond Boost.Filesystem.
// POSIX: src/platform/NativeChanges_posix.cpp; Windows: src/platform/NativeChanges_win.cpp.
#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>

namespace Tavrin::Voxmere::Foundation::detail {

/// Which file-system object a path names: device and inode on POSIX, volume serial
/// number and file identifier on Windows. Two paths name the same object exactly when
/// their identities are equal.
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

/// The identity of what `path` names, links followed. Sets `ec` when it cannot be read
/// (a missing path included).
FileIdentity identityOf(const boost::filesystem::path& path, boost::system::error_code& ec);

/// Removes `path` and, for a folder, everything below it. A link is removed itself, never
/// followed, also when one is swapped in while the removal runs; nothing at `path` is no
/// error. Stops at the first entry that cannot be removed and sets `ec`.
void removeTree(const boost::filesystem::path& path, boost::system::error_code& ec);

/// Moves `from` to `to`, with the same outcome on every host: an existing file at `to` is
/// replaced, a folder never replaces anything, and a file may move to another volume.
void moveEntry(const boost::filesystem::path& from, const boost::filesystem::path& to,
               boost::system::error_code& ec);

} // namespace Tavrin::Voxmere::Foundation::detail
