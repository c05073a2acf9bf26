// The tool's tree walks: every entry below a folder, in the order of a recursive listing,
// handed to a callback that may skip a subfolder or stop. The entries are those of the
// library's walker (VxTreeEntry); failures are reported as they are met.
#pragma once

#include "Command.h"

#include <functional>

namespace vxfs {

using Tavrin::Voxmere::Foundation::VxTreeEntry;
using Tavrin::Voxmere::Foundation::VxTreeEntryKind;

/// What the callback wants next.
enum class WalkStep { Next, SkipSubtree, Stop };

/// Told of each entry that could not be read (a subfolder, a link that cannot be followed).
using WalkFailure = std::function<void(std::wstring_view path, const std::error_code& code)>;

/// Walks `folder` (as the library's path text of an operand), calling `visit` for each entry
/// (depth 0 for the folder's own entries). A subfolder that cannot be read is given, and
/// reported (to `failure`, else on standard error); so is `folder` itself. Returns false when
/// anything was reported. Everything runs on the calling thread.
bool walkTree(const VxString& folder, const std::function<WalkStep(const VxTreeEntry&)>& visit,
              const WalkFailure& failure = nullptr);

/// What the entry at `typed` is, as a walk would give it (links not followed for the kind,
/// followed for size and time); false (the reason reported) when nothing is there.
bool describeEntry(const std::string& typed, VxTreeEntry& entry);

} // namespace vxfs
