// The POSIX file copy between open folders (src/platform/FileCopy_posix.cpp): the one file
// copy of FileCopy.h, by folder descriptor and name, for the POSIX tree copy and moves.
#pragma once

#include "internal/FileCopy.h"

#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail::posixcopy {

/// The copy of FileCopy.h between open folders: `sourceName` in `sourceFolder` to `targetName`
/// in `targetFolder` (descriptors; AT_FDCWD for the working folder). `error` receives the
/// reason (errno, in std::system_category()) for every outcome but `copied`, and is clear for
/// `copied`. With `copiedBytes` set, the bytes copied are added to it.
/// `links` says what an existing destination that is a link gets. `*atTarget` (when given)
/// tells whether a failure came after the source was opened and found to be a regular file,
/// at the destination. `freshFolder` tells that `targetFolder` was just created by the
/// caller, so that the name is not looked up first (one that appeared there meanwhile is still
/// never replaced without `overwrite`).
CopyOutcome copyFileAt(int sourceFolder, const char* sourceName, int targetFolder,
                       const char* targetName, bool overwrite, std::error_code& error,
                       unsigned long long* copiedBytes = nullptr,
                       TargetLink links = TargetLink::follow, bool* atTarget = nullptr,
                       bool freshFolder = false);

} // namespace Tavrin::Voxmere::Foundation::detail::posixcopy
