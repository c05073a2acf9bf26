// The two shell path services behind canonical() and makeRelative(): the real PathCombineW
// and PathRelativePathToW on Windows, our own versions of them (ShellPath.h) elsewhere.
// The buffer is the caller's; both write NUL-terminated text of at most 259 characters.
#pragma once

#include "internal/ShellPath.h"

#include <cstdint>
#include <string>

namespace Tavrin::Voxmere::Foundation::detail::shellservice {

using shellpath::kFileAttributeDirectory;
using shellpath::kFileAttributeNormal;
using shellpath::kMaxPath;
using shellpath::PathBuffer;

/// PathCombineW(out, dir, file); true when it returned its buffer, false when it returned NULL.
bool combine(PathBuffer& out, const std::wstring& dir, const std::wstring& file);

/// PathRelativePathToW(out, from, fromAttributes, to, toAttributes): the BOOL it returned.
int relativePathTo(PathBuffer& out, const std::wstring& from, std::uint32_t fromAttributes,
                   const std::wstring& to, std::uint32_t toAttributes);

} // namespace Tavrin::Voxmere::Foundation::detail::shellservice
