// The walk behind copyFolderRecursively, one implementation per platform
// (src/platform/TreeCopy_posix.cpp, TreeCopy_win.cpp).
#pragma once

#include "VxString.h"
#include "internal/TreeCall.h"

namespace Tavrin::Voxmere::Foundation::detail {

/// Copies the folder `from` into the folder `to` (created when missing, merged into when it
/// exists), following links in the source and never in the destination. Returns false when
/// `from` is not an existing folder, when `to` is `from` itself and `overwrite` is set (without
/// it every file exists and is skipped: true, nothing changed), or when any entry below could
/// not be copied, a link in the destination where a folder or (with `overwrite`) a file
/// would go included, which stays as it is; a file that exists at its
/// target without `overwrite`, an entry that vanishes during the walk and a FIFO, socket or
/// device (never opened for copying) are skipped and do not count. A folder already on the
/// current descent, and the folders the copy itself creates, are not walked. Throws
/// boost::filesystem::filesystem_error when a source folder cannot be opened or read, or a
/// destination folder cannot be created (the first such folder in walk order); what was copied
/// before stays. With call.keepGoing() such a folder is one failure instead and the walk goes
/// on (false). Every entry that fails is told to `call`; a cancel of `call` stops the copy at
/// its next entry (false), and since a file is only ever given its name when it is whole, no
/// partial file stays. The copy uses up to call.threads() threads (WorkerPool.h), all joined
/// before it returns or throws, with the same outcome.
bool copyTree(const VxString& from, const VxString& to, bool overwrite, TreeCall& call);

} // namespace Tavrin::Voxmere::Foundation::detail
