// The walk behind removeAll, one implementation per platform (src/platform/TreeRemove_*.cpp).
#pragma once

#include "internal/TreeCall.h"

#include <boost/filesystem/path.hpp>

#include <string_view>
#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail {

/// Removes `path` and, for a folder, everything below it. A link is removed itself, never
/// followed, also when one is swapped in while the removal runs; nothing at `path` is no
/// error. Stops at the first entry that cannot be removed (on threads too: the first in the
/// order of the walk on the calling thread alone) and sets `ec`; with
/// call.keepGoing() it tells that entry to `call` and goes on with the rest (the folders
/// above it stay), and `ec` is the first such failure. Every entry inside the tree that fails
/// is told to `call`, named below `text` (the path as the caller gave it). A cancel of `call`
/// stops the removal at its next entry (ECANCELED), leaving what was not removed yet. Reads
/// each folder once. Uses up to call.threads() threads (WorkerPool.h), all joined before it
/// returns; with one it starts none.
void removeTree(const boost::filesystem::path& path, std::wstring_view text, std::error_code& ec,
                TreeCall& call);

} // namespace Tavrin::Voxmere::Foundation::detail
