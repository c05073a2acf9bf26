// How the host's file systems compare and resolve file names, one answer per platform
// (src/platform/NameRules_posix.cpp, NameRules_win.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace Tavrin::Voxmere::Foundation::detail {

/// Whether two names that differ only in letter case name the same file: true on Windows,
/// whose disks resolve names ignoring case; false on POSIX, whose disks compare them exactly.
bool fileNamesIgnoreCase() noexcept;

/// Orders two file names (or parts of them) as the host's file systems tell names apart:
/// negative, 0 (the same name) or positive. Windows compares them ordinally after putting
/// every UTF-16 unit in upper case with the system's table (CompareStringOrdinal ignoring
/// case, the table NTFS uses), so É and é, Σ, σ and ς, Ǆ, ǅ and ǆ are one letter there; POSIX
/// compares code unit by code unit.
int compareFileNames(std::wstring_view a, std::wstring_view b) noexcept;

/// The length of the name the system opens when asked for `name` (one element): Windows drops
/// trailing dots and spaces ("f.txt. " opens "f.txt"); POSIX opens the name as it is.
std::size_t resolvedNameLength(std::wstring_view name) noexcept;

/// Whether `name` (one element) opens a device in every folder instead of an entry: on
/// Windows CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (also with ¹, ² or ³), CONIN$ and
/// CONOUT$ in any letter case, before an extension or trailing spaces ("nul.txt", "COM1 .x");
/// never on POSIX.
bool namesDevice(std::wstring_view name) noexcept;

/// Orders names with compareFileNames, for sorted tables of names.
struct FileNameLess {
    bool operator()(std::wstring_view a, std::wstring_view b) const noexcept {
        return compareFileNames(a, b) < 0;
    }
};

} // namespace Tavrin::Voxmere::Foundation::detail
