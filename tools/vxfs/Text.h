// Text as the tool handles it: UTF-8 both ways, and the native form of path text (the
// mapping that docs/paths-on-posix.md gives on POSIX; UTF-16 on Windows). The tool's own
// code, so that it needs nothing but the libraries' public API.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vxfs::text {

/// A byte that is not valid UTF-8 stands in text as U+DC00 + byte (U+DC80 to U+DCFF).
constexpr bool isByteEscape(char32_t cp) noexcept {
    return cp >= 0xDC80 && cp <= 0xDCFF;
}

/// A "\" byte inside a POSIX name, which path text would read as a separator.
constexpr char32_t kEscapedBackslash = 0xF05C;

/// Appends `cp` as UTF-8 (surrogates as three bytes; beyond U+10FFFF as U+FFFD).
void append(std::string& out, char32_t cp);

/// The length of the valid shortest-form UTF-8 sequence at the start of `bytes`, and its code
/// point in `cp`; 0 when the first byte starts no valid sequence.
std::size_t decodeOne(std::string_view bytes, char32_t& cp) noexcept;

/// The code point at `text[i]`, `i` moved past it (a UTF-16 surrogate pair is one).
char32_t nextCodePoint(std::wstring_view text, std::size_t& i) noexcept;

/// UTF-8 as wide text, losslessly: a byte that is not valid UTF-8 becomes U+DC00 + byte.
std::wstring fromUtf8(std::string_view bytes);

/// Wide text as UTF-8 (a lone surrogate as its three-byte form).
std::string toUtf8(std::wstring_view text);

/// The separator of native paths: "/" on POSIX, "\" on Windows.
extern const char kNativeSeparator;

/// The library's path text of a native path as typed (its bytes on POSIX, UTF-8 on Windows).
std::wstring pathTextOf(std::string_view native);

/// The native path of path text: its bytes on POSIX, UTF-8 on Windows.
std::string nativeOf(std::wstring_view text);

} // namespace vxfs::text
