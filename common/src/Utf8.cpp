/*
 * Converts between wide text and UTF-8 one code point at a time, keeping no state between calls.
 * Towards UTF-8, fromWide reads with nextCodePoint and encodes with append. In the other
 * direction, toWideLossless calls decodeOne repeatedly and turns a rejected byte into an escape
 * code point before trying again at the next byte.
 */
#include "text/Utf8.h"

namespace Tavrin::Voxmere::Foundation::utf8 {
namespace {

constexpr bool isContinuation(unsigned char b) noexcept {
    return (b & 0xC0) == 0x80;
}

} // namespace

void append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 becomes 0xC3 0xA9: the bits above the low six go into the lead byte, the low six
        // into the continuation byte.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t decodeOne(std::string_view bytes, char32_t& cp) noexcept {
    if (bytes.empty())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of code points below
    // 0x80.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (n < 2 || !isContinuation(p[1]))
            return 0;
        cp = (char32_t(b0 & 0x1F) << 6) | char32_t(p[1] & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (n < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
            return 0;
        if ((b0 == 0xE0 && p[1] < 0xA0) || (b0 == 0xED && p[1] > 0x9F))
            return 0; // overlong form, or a surrogate
        cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F);
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (n < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
            return 0;
        if ((b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] > 0x8F))
            return 0; // overlong form, or beyond U+10FFFF
        cp = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
             (char32_t(p[2] & 0x3F) << 6) | char32_t(p[3] & 0x3F);
        return 4;
    }
    return 0;
}

// The caller must keep `i` below text.size(), as the first read is not checked.
char32_t nextCodePoint(std::wstring_view text, std::size_t& i) noexcept {
    auto cp = static_cast<char32_t>(text[i++]);
    if constexpr (sizeof(wchar_t) == 2) {
        // Drops any sign extension, so the range tests see the plain 16-bit unit.
        cp &= 0xFFFF;
        if (cp >= 0xD800 && cp < 0xDC00 && i < text.size()) {
            const char32_t low = static_cast<char32_t>(text[i]) & 0xFFFF;
            if (low >= 0xDC00 && low < 0xE000) {
                // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
    }
    return cp;
}

std::string fromWide(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        append(out, nextCodePoint(text, i));
    return out;
}

std::wstring toWideLossless(std::string_view bytes) {
    std::wstring out;
    // Enough for the whole result, since no sequence yields more wide units than it has bytes.
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t cp = 0;
        std::size_t length = decodeOne(bytes, cp);
        if (length == 0) {
            // A rejected byte is at least 0x80, so 0xFF becomes U+DCFF and the result stays within
            // the escape range. decodeOne refuses encoded surrogates, so valid input cannot
            // produce the same code point.
            cp = 0xDC00 + static_cast<unsigned char>(bytes.front());
            length = 1;
        }
        if constexpr (sizeof(wchar_t) == 2) {
            if (cp >= 0x10000) {
                out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
                out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
                bytes.remove_prefix(length);
                continue;
            }
        }
        out += static_cast<wchar_t>(cp);
        bytes.remove_prefix(length);
    }
    return out;
}

} // namespace Tavrin::Voxmere::Foundation::utf8
