// Shared by the facade's sources; not installed.
#pragma once

#include "VxFileSystem.h"
#include "internal/NativePath.h"
#include "internal/PathGrammar.h"

#include <boost/filesystem/file_status.hpp>

namespace Tavrin::Voxmere::Foundation::detail {

namespace bfs = boost::filesystem;
namespace grammar = pathgrammar;

/// Lists `folder` (see VxFileSystem::list); `filter` status_error keeps every entry.
VxBuffer<VxString> listEntries(const VxString& folder, bfs::file_type filter, bool recursive,
                               bool fullPaths, const VxTreeOptions& options = VxTreeOptions());

} // namespace Tavrin::Voxmere::Foundation::detail
