// The Windows path grammar with the version-3 element rules, on wide text, identical on
// every host. Nothing here touches the disk.
//
// "\" and "/" both separate elements. A path may start with a root name: a drive or
// device name (C:, COM1:), a network name (\\server), one of the prefixes \\?\, \\.\ or
// \??\ followed by a drive or a name, or two separators alone; a separator right after
// the root name (or at the start) is the root directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <string>
#include <string_view>

namespace Tavrin::Voxmere::Foundation::detail::pathgrammar {

constexpr wchar_t kPreferredSeparator = L'\\';

constexpr bool isSeparator(wchar_t c) noexcept {
    return (c == L'\\') | (c == L'/'); // one branch in the scans, not two
}

struct Root {
    std::size_t nameSize;  ///< length of the root name (0 when none)
    std::size_t directory; ///< position of the root directory, or the text's size when none
};

Root parseRoot(std::wstring_view path) noexcept;

/// The path without its last element (a prefix of `path`).
std::wstring_view parentPath(std::wstring_view path) noexcept;
/// The last element: "." for a trailing separator, the root directory's separator for a
/// path that ends in its root directory, the root name for a bare root name.
std::wstring_view filename(std::wstring_view path) noexcept;
/// filename() without its last "." and what follows, except for "." and "..".
std::wstring_view stem(std::wstring_view path) noexcept;
/// From the last "." of filename() to its end; empty for "." and "..".
std::wstring_view extension(std::wstring_view path) noexcept;

/// The last element (or its stem or extension) with what callers need to know for the
/// preferred form: `plain` when the text lies after the last separator (or is "."), so that
/// it holds no separator. A part of a root (the "\" of C:\, the //server of //server) is
/// not plain.
struct Element {
    std::wstring_view text;
    bool plain;
};
Element lastElement(std::wstring_view path) noexcept; ///< filename()
Element stemOf(Element name) noexcept;
Element extensionOf(Element name) noexcept;

/// Appends `second` to `path`, inserting "\" unless `second` is empty or starts with a
/// separator, or `path` is empty or ends in ":" or a separator.
void append(std::wstring& path, std::wstring_view second);
/// Whether append(first, second) inserts a "\" between them.
bool joinsWithSeparator(std::wstring_view first, std::wstring_view second) noexcept;
/// Appends the "\" that append(path, name) puts before a name that does not begin with a
/// separator: none when `path` is empty or ends in ":" or a separator. The names of a
/// folder's entries follow its text so.
void appendJoinSeparator(std::wstring& path);
/// Replaces the extension of `path` by `newExtension`, adding its dot when it lacks one.
void replaceExtension(std::wstring& path, std::wstring_view newExtension);
/// Turns every "/" into "\".
void makePreferred(std::wstring& path) noexcept;
std::wstring preferred(std::wstring_view path);
/// Copies `text` to `out`, which has room for text.size() units, turning "/" into "\".
void copyPreferred(wchar_t* out, std::wstring_view text) noexcept;

/// towlower() of every UTF-16 code unit. On hosts with 32-bit wchar_t, characters beyond
/// U+FFFF stay as they are, as each half of a surrogate pair does on Windows.
std::wstring lowercase(std::wstring_view text);

namespace impl {
template <typename Char> Char lowercaseUnit(Char c) noexcept {
    if constexpr (sizeof(Char) > 2) {
        if (static_cast<std::uint32_t>(c) > 0xFFFF)
            return c;
    }
    return static_cast<Char>(std::towlower(static_cast<std::wint_t>(c)));
}
} // namespace impl

/// The folding of lowercase() for one code unit.
inline wchar_t lowercaseUnit(wchar_t c) noexcept {
    return impl::lowercaseUnit(c);
}

} // namespace Tavrin::Voxmere::Foundation::detail::pathgrammar
