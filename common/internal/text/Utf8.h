// UTF-8 encoding and strict decoding, shared by the libraries and the tool. Internal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Tavrin::Voxmere::Foundation::utf8 {

/// First and last code point that stand for a byte that is not valid UTF-8 (U+DC00 + byte).
constexpr char32_t kByteEscapeFirst = 0xDC80;
constexpr char32_t kByteEscapeLast = 0xDCFF;

constexpr bool isByteEscape(char32_t cp) noexcept {
    return cp >= kByteEscapeFirst && cp <= kByteEscapeLast;
}

/// Appends `cp` as UTF-8; code points beyond U+10FFFF become U+FFFD. Surrogates are
/// encoded as three bytes like any other code point below U+10000.
void append(std::string& out, char32_t cp);

/// Length of the valid, shortest-form UTF-8 sequence at the start of `bytes` and its code
/// point; 0 when it starts with a byte that is not valid UTF-8 there.
std::size_t decodeOne(std::string_view bytes, char32_t& cp) noexcept;

/// The code point at `text[i]`, advancing `i` past it. On 16-bit wchar_t hosts a surrogate
/// pair is one code point; a lone surrogate stands for itself.
char32_t nextCodePoint(std::wstring_view text, std::size_t& i) noexcept;

/// Wide text as UTF-8; on 16-bit wchar_t hosts, surrogate pairs are combined.
std::string fromWide(std::wstring_view text);

/// UTF-8 text as wide text, lossless: a byte that is not valid UTF-8 becomes U+DC00+byte.
std::wstring toWideLossless(std::string_view bytes);

} // namespace Tavrin::Voxmere::Foundation::utf8
