// Our own host-independent versions of three Windows shell path functions (PathCombineW,
// PathCanonicalizeW and PathRelativePathToW), written from their documented behaviour. The
// library uses the real functions on Windows and these everywhere else; they compile on every
// host, so both can be run side by side.
//
// Shell path grammar, which differs from the library's own (PathGrammar.h):
// - Only "\" separates elements; "/" is an ordinary character (callers convert first).
// - A root is a drive ("C:", followed by "\" when the path is absolute on that drive), a UNC
//   share ("\\server\share") or a lone leading "\" (the root of the current drive).
// - Element names compare without regard to letter case (towupper and towlower of the
//   process's C locale).
//
// Every result must fit a MAX_PATH buffer: at most 259 UTF-16 code units and the terminating
// NUL. Lengths are counted in UTF-16 code units on every host, as Windows counts them (where
// wchar_t holds a whole code point, one beyond U+FFFF counts two). An input longer than 259
// units, or a result (or, for pathCombine, the joined text before canonicalisation) that would
// not fit, fails: the function returns false and `out` holds the empty text. A default-constructed
// (null) view stands for a NULL pointer; text after an embedded NUL is ignored, as the functions
// read NUL-terminated strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Tavrin::Voxmere::Foundation::detail::shellpath {

constexpr std::size_t kMaxPath = 260; // MAX_PATH: buffer size in characters, NUL included
constexpr std::uint32_t kFileAttributeDirectory = 0x10; // FILE_ATTRIBUTE_DIRECTORY
constexpr std::uint32_t kFileAttributeNormal = 0x80;    // FILE_ATTRIBUTE_NORMAL

using PathBuffer = wchar_t[kMaxPath];

/// The length of `text` in UTF-16 code units.
constexpr std::size_t utf16Length(std::wstring_view text) noexcept {
    std::size_t units = text.size();
    if constexpr (sizeof(wchar_t) > 2) {
        for (const wchar_t c : text)
            units += static_cast<std::uint32_t>(c) >> 16 != 0 ? 1 : 0;
    }
    return units;
}

/// An upper bound, in UTF-16 code units, of what pathRelativePathTo (or PathRelativePathToW)
/// can write for these inputs without its NUL: every element of `from` may become ".." and the
/// whole of `to` may follow.
constexpr std::size_t relativeResultBound(std::wstring_view from, std::wstring_view to) noexcept {
    std::size_t elements = 1;
    for (const wchar_t c : from)
        if (c == L'\\')
            ++elements;
    return 3 * (elements + 1) + utf16Length(to);
}

/// PathCanonicalizeW: removes "." elements and resolves ".." elements against the element
/// before them; ".." never removes the root. A "." or ".." with no element before it to act
/// on is dropped and leaves the path starting with "\" (..\a gives \a). A result that would
/// be empty is "\"; a bare drive "C:" becomes "C:\". Empty elements right after the root go
/// (D:a\..\ gives D:\, as D: does). A relative result whose first element would read as a
/// drive keeps it an element: x\..\Z: gives .\Z: (and .\Z: itself), never the drive Z:.
/// Every result is its own canonical form.
bool pathCanonicalize(PathBuffer& out, std::wstring_view path);

/// PathCombineW: joins `file` onto `dir` and canonicalises the result.
/// - `file` empty: `dir` alone.
/// - `file` fully qualified (a drive "X:..." or a UNC path "\\..."): `file` alone.
/// - `file` starting with one "\": the root name of `dir` (its drive or UNC share) + `file`;
///   a non-empty `dir` without a root (relative, such as "dir") fails, as the shell refuses it.
/// - otherwise `dir`, a "\" unless `dir` is empty or already ends in one, then `file`.
/// Both null fails; both empty gives "\".
bool pathCombine(PathBuffer& out, std::wstring_view dir, std::wstring_view file);

/// PathRelativePathToW: `to` relative to `from`. Each path whose attributes lack
/// kFileAttributeDirectory is a file, and its folder (the path without its last element) is
/// compared. Both must have the same root and a common prefix: a volume root (C:\ or
/// \\server\share) or at least one leading element; "\" alone is no prefix. The result is
/// one ".." for each element of `from`'s folder beyond the prefix ("." when there is none),
/// then "\" and the rest of `to` after the prefix: ..\..\x\file, .\file.
bool pathRelativePathTo(PathBuffer& out, std::wstring_view from, std::uint32_t fromAttributes,
                        std::wstring_view to, std::uint32_t toAttributes);

} // namespace Tavrin::Voxmere::Foundation::detail::shellpath
