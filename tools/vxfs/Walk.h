// The tool's tree walks: every entry below a folder, in the order of a recursive listing,
// handed to a callback that may skip a subfolder or stop, on the library's VxTreeWalker;
// failures are reported as they are met.
#pragma once

#include "Command.h"

#include <functional>

namespace vxfs {

using Tavrin::Voxmere::Foundation::VxTreeEntry;
using Tavrin::Voxmere::Foundation::VxTreeEntryDetails;
using Tavrin::Voxmere::Foundation::VxTreeEntryKind;

/// What the callback wants next.
enum class WalkStep { Next, SkipSubtree, Stop };

/// Told of each entry that could not be read (a subfolder, a link that cannot be followed).
using WalkFailure = std::function<void(std::wstring_view path, const std::error_code& code)>;

/// Walks `folder` (as the library's path text of an operand) with the library's walker on
/// up to `threads` threads (0: as many as useful), calling `visit` for each entry in the order
/// of a recursive listing (depth 0 for the folder's own entries). An entry of kind Error (a
/// subfolder that cannot be read) is reported (to `failure`, else on standard error); a
/// folder that cannot be read is given as a Folder with its `error` set, and reported only
/// when `visit` wants it entered. `folder` itself is reported when it cannot be walked. Returns
/// false when anything was reported. `visit` runs on the calling thread. With `details`
/// KindOnly the entries' sizes and times are not asked for (0 and -1): a walk that needs only
/// paths and kinds is several times faster.
bool walkTree(const VxString& folder, unsigned threads,
              const std::function<WalkStep(const VxTreeEntry&)>& visit,
              const WalkFailure& failure = nullptr,
              VxTreeEntryDetails details = VxTreeEntryDetails::SizeAndTime);

/// What the entry at `typed` is, as a walk would give it (links not followed for the kind,
/// followed for size and time); false (the reason reported) when nothing is there.
bool describeEntry(const std::string& typed, VxTreeEntry& entry);

} // namespace vxfs
