// The one place where path text becomes the path handed to the operating system, and
// where names coming back from the disk become text again.
//
// Windows: the wide text goes through unchanged; only a path whose absolute form has 248
// characters or more is handed over in its "\\?\" form (absolute, "\" only, "." and ".."
// resolved; \\server\share\... as \\?\UNC\server\share\...), which Windows accepts
// beyond MAX_PATH. Results never show that form: they are built from the caller's text.
// POSIX: "\" becomes "/", text is UTF-8, and the mapping is lossless for every name a
// POSIX file system can hold: a byte b (0x80-0xFF) that is not part of valid UTF-8 maps to
// U+DC00+b (U+DC80-U+DCFF) and back, and a "\" byte inside a name maps to U+F05C and back
// (a name that really holds U+F05C has its three bytes escaped like invalid ones).
#pragma once

#include "VxString.h"

#include <boost/filesystem/path.hpp>

#include <fstream>
#include <string>
#include <string_view>

namespace Tavrin::Voxmere::Foundation::detail {

using NativeString = boost::filesystem::path::string_type;

/// The characters of `text` before its first NUL: what every operation reads of a path.
inline std::wstring_view pathText(const VxString& text) noexcept {
    return std::wstring_view(text.getWString());
}

/// Appends the native form of `text` (up to its first NUL) to `out`.
void appendNative(NativeString& out, std::wstring_view text);
NativeString toNativeString(std::wstring_view text);
boost::filesystem::path toNative(std::wstring_view text);
inline boost::filesystem::path toNative(const VxString& text) {
    return toNative(pathText(text));
}

/// Appends the text of a native path or name; native separators come back as "\".
void appendFromNative(std::wstring& out, const NativeString::value_type* native, std::size_t size);
std::wstring fromNativeString(const NativeString& native);
VxString fromNative(const boost::filesystem::path& native);

/// Opens `stream` on the native path `native` with `mode`, keeping every character of the path
/// (Boost's file streams narrow a path through the ANSI code page on MinGW).
void openOutput(std::ofstream& stream, const boost::filesystem::path& native,
                std::ios::openmode mode);

} // namespace Tavrin::Voxmere::Foundation::detail
