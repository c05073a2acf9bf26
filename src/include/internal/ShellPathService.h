// The two shell path services behind canonical() and makeRelative(): the real PathCombineW
// and PathRelativePathToW on Windows (platform/ShellPathService_win.cpp), our own versions of
// them (ShellPath.h) elsewhere (platform/ShellPathService_posix.cpp).
//
// Both give the text the function wrote, or fail with the empty text, and both answer alike on
// every host: an input or a result of more than 259 UTF-16 code units fails (the MAX_PATH
// buffer of the functions, NUL included), decided before the function is called wherever the
// function itself would not stay inside its buffer.
#pragma once

#include "internal/ShellPath.h"

#include <cstdint>
#include <string>

namespace Tavrin::Voxmere::Foundation::detail::shellservice {

using shellpath::kFileAttributeDirectory;
using shellpath::kFileAttributeNormal;
using shellpath::kMaxPath;

/// PathCombineW(out, dir, file): true when it returned its buffer, false when it returned NULL
/// (then `out` is empty).
bool combine(std::wstring& out, const std::wstring& dir, const std::wstring& file);

/// PathRelativePathToW(out, from, fromAttributes, to, toAttributes): true when it returned TRUE
/// with a result that fits; otherwise false and `out` is empty.
bool relativePathTo(std::wstring& out, const std::wstring& from, std::uint32_t fromAttributes,
                    const std::wstring& to, std::uint32_t toAttributes);

} // namespace Tavrin::Voxmere::Foundation::detail::shellservice
