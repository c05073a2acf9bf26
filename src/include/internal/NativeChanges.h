// What moving needs from the host beyond Boost.Filesystem (the tree removal: TreeRemove.h).
// POSIX: src/platform/NativeChanges_posix.cpp; Windows: src/platform/NativeChanges_win.cpp.
#pragma once

#include "internal/FileIdentity.h"

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

namespace Tavrin::Voxmere::Foundation::detail {

/// Moves `from` to `to`, with the same outcome on every host: an existing file at `to` is
/// replaced, a folder never replaces anything, and a file may move to another volume (copied,
/// then its source removed; when the source cannot be removed, `ec` says why and the copy
/// stays).
void moveEntry(const boost::filesystem::path& from, const boost::filesystem::path& to,
               boost::system::error_code& ec);

} // namespace Tavrin::Voxmere::Foundation::detail
