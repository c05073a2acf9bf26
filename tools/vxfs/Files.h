// What the tool asks of the disk itself, beside the library: the identity of entries (for
// "the same file" and the root failsafe) and the grammar of operands as typed. One
// implementation per platform (platform/Files_*.cpp). Operands are the words as typed: bytes
// on POSIX, UTF-8 on Windows.
#pragma once

#include <VxTreeWalker.h>

#include <cstdint>
#include <string>
#include <system_error>

namespace vxfs::files {

/// Whether `c` separates folders in a typed operand ("/"; on Windows "\" too).
bool isSeparator(char c) noexcept;

/// The last element of a typed operand, trailing separators ignored ("dir/sub/" gives "sub",
/// "/" gives "/").
std::string lastElement(const std::string& typed);

/// `name` inside the folder `folder`, both typed: one separator between them, never two.
std::string join(const std::string& folder, const std::string& name);

/// Whether the last element of `typed` (trailing separators ignored) is "." or "..".
bool endsInDotOrDotDot(const std::string& typed);

/// Whether `typed` names a root: "/" (any number of separators) on POSIX, or an entry that is
/// the root folder itself (a link to "/" followed by a separator); on Windows "C:\", "\\" and
/// "\\server\share" with or without a trailing separator.
bool isRoot(const std::string& typed);

/// Whether something is at `typed`; a link counts itself, followed or not.
bool exists(const std::string& typed);

/// Whether `typed` is a folder or a link to one.
bool isFolder(const std::string& typed);

/// Whether `typed` is a folder, not a link to one.
bool isRealFolder(const std::string& typed);

/// Why nothing can be learned of `typed` (without following a last link); zero when it can.
std::error_code statusError(const std::string& typed);

/// Writes `data` into a new file at `typed` (replacing a file there); false when that failed.
bool writeFile(const std::string& typed, const std::string& data);

/// Whether `a` and `b` (links followed) are one entry of one file system.
bool sameFile(const std::string& a, const std::string& b);

} // namespace vxfs::files

namespace vxfs::files {

/// The kind, the size of a file (of a link's target file) and the last-write time
/// (followed) of the entry at `typed`; an error code when nothing can be learned of it.
std::error_code describe(const std::string& typed,
                         Tavrin::Voxmere::Foundation::VxTreeEntryKind& kind,
                         unsigned long long& size, std::int64_t& lastWriteTime);

} // namespace vxfs::files
