// How the host's file systems compare file names, one answer per platform
// (src/platform/NameRules_posix.cpp, NameRules_win.cpp).
#pragma once

namespace Tavrin::Voxmere::Foundation::detail {

/// Whether two names that differ only in letter case name the same file: true on Windows,
/// whose disks resolve names ignoring case; false on POSIX, whose disks compare them exactly.
bool fileNamesIgnoreCase() noexcept;

} // namespace Tavrin::Voxmere::Foundation::detail
