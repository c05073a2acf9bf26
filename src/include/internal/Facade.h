// Shared by the facade's sources; not installed.
#pragma once

#include "VxFileSystem.h"
#include "internal/NativePath.h"
#include "internal/PathGrammar.h"

#include <boost/filesystem/file_status.hpp>

namespace Tavrin::Voxmere::Foundation::detail {

namespace bfs = boost::filesystem;
namespace grammar = pathgrammar;

namespace treewalk {
class MeasureVisitor;
}

/// Lists `folder` (see VxFileSystem::list); `filter` status_error keeps every entry.
VxBuffer<VxString> listEntries(const VxString& folder, bfs::file_type filter, bool recursive,
                               bool fullPaths, const VxTreeOptions& options = VxTreeOptions());

/// VxFileSystem::getFolderSize with the same checks and the same exceptions, telling
/// `failures` what could not be measured (TreeWalk.h), on up to `threads` threads (0: as many
/// as the machine allows).
void getFolderSizeReporting(const VxString& folder, unsigned long long& total,
                            treewalk::MeasureVisitor& failures, unsigned threads = 0);

} // namespace Tavrin::Voxmere::Foundation::detail
