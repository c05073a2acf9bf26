// What moving needs from the host beyond Boost.Filesystem (the tree removal: TreeRemove.h).
// POSIX: src/platform/NativeChanges_posix.cpp; Windows: src/platform/NativeChanges_win.cpp.
#pragma once

#include "internal/FileIdentity.h"

#include <boost/filesystem/path.hpp>

#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail {

/// Moves `from` to `to`, with the same outcome on every host: an existing file at `to` is
/// replaced, a folder never replaces anything, and a file may move to another volume (copied,
/// then its source removed; when the source cannot be removed, `ec` says why and the copy
/// stays).
void moveEntry(const boost::filesystem::path& from, const boost::filesystem::path& to,
               std::error_code& ec);

/// Whether the move of `from` to `to` that failed with `ec` failed at its destination, told
/// from what can be checked afterwards: never while `from` is missing, or while its side
/// refuses the caller (its folder may not be written; a sticky folder where the entry is not
/// the caller's; a folder moved to another parent that may not be written itself); otherwise when
/// the reason is about what is at `to` (it exists and may not be replaced), about the folder of
/// `to` (missing, full, or refusing the caller), or about the room there.
bool moveFailedAtDestination(const boost::filesystem::path& from, const boost::filesystem::path& to,
                             const std::error_code& ec);

} // namespace Tavrin::Voxmere::Foundation::detail
