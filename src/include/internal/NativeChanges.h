// What creating, copying, moving and removing need from the host beyond Boost.Filesystem.
// POSIX: src/platform/NativeChanges_posix.cpp; Windows: src/platform/NativeChanges_win.cpp.
#pragma once

#include "internal/FileIdentity.h"

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

namespace Tavrin::Voxmere::Foundation::detail {

/// Removes `path` and, for a folder, everything below it. A link is removed itself, never
/// followed, also when one is swapped in while the removal runs; nothing at `path` is no
/// error. Stops at the first entry that cannot be removed and sets `ec`; where it knows that
/// entry it also records it (recordFailure) with the system's reason. Uses up to `threads`
/// threads (VxTreeOptions::threads; WorkerPool.h), all joined before it returns.
void removeTree(const boost::filesystem::path& path, boost::system::error_code& ec,
                unsigned threads);

/// Moves `from` to `to`, with the same outcome on every host: an existing file at `to` is
/// replaced, a folder never replaces anything, and a file may move to another volume (copied,
/// then its source removed; when the source cannot be removed, `ec` says why and the copy
/// stays).
void moveEntry(const boost::filesystem::path& from, const boost::filesystem::path& to,
               boost::system::error_code& ec);

} // namespace Tavrin::Voxmere::Foundation::detail
