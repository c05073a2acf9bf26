/*
 * Converts between UTF-8 and wide text one code point at a time. fromUtf8 pairs decodeOne with
 * appendWide, and toUtf8 pairs nextCodePoint with append. Bytes that decode to nothing valid
 * survive as code points from U+DC80 to U+DCFF; toUtf8 writes those as three-byte sequences and
 * does not turn them back into the single byte.
 */
#include "Text.h"

namespace vxfs::text {

void append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF)
        cp = 0xFFFD;
    const auto byte = [&out](char32_t value) { out += static_cast<char>(value); };
    if (cp < 0x80) {
        byte(cp);
    } else if (cp < 0x800) {
        // U+00E9, for example, becomes C3 A9.
        byte(0xC0 | (cp >> 6));
        byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        byte(0xE0 | (cp >> 12));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    } else {
        byte(0xF0 | (cp >> 18));
        byte(0x80 | ((cp >> 12) & 0x3F));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    }
}

// Writes `cp` only on success, so a caller must look at the length first.
std::size_t decodeOne(std::string_view bytes, char32_t& cp) noexcept {
    if (bytes.empty())
        return 0;
    const auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned lead = at(0);
    std::size_t length;
    char32_t value;
    char32_t smallest;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // C0 and C1 are left out because they could only start overlong forms.
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (at(i) & 0x3F);
    }
    // ED A0 80, for instance, decodes to U+D800 and is refused.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000))
        return 0; // overlong, beyond Unicode, or a surrogate

    cp = value;
    return length;
}

// Needs `i` below text.size(). An unpaired surrogate is returned as it stands.
char32_t nextCodePoint(std::wstring_view text, std::size_t& i) noexcept {
    const auto unit = static_cast<char32_t>(text[i++]);
    if constexpr (sizeof(wchar_t) == 2) {
        if (unit >= 0xD800 && unit < 0xDC00 && i < text.size()) {
            const auto low = static_cast<char32_t>(text[i]);
            if (low >= 0xDC00 && low < 0xE000) {
                ++i;
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
        }
    }
    return unit;
}

namespace {

void appendWide(std::wstring& out, char32_t cp) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(cp);
}

} // namespace

std::wstring fromUtf8(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t cp = 0;
        const std::size_t length = decodeOne(bytes, cp);
        if (length == 0) {
            // ASCII bytes always decode, so only 0x80 and above get here. Dropping a single byte
            // lets decoding resume at the very next one.
            out += static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(bytes.front()));
            bytes.remove_prefix(1);
        } else {
            appendWide(out, cp);
            bytes.remove_prefix(length);
        }
    }
    return out;
}

std::string toUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    // The loop has no step of its own, since nextCodePoint advances `i`.
    for (std::size_t i = 0; i < text.size();)
        append(out, nextCodePoint(text, i));
    return out;
}

} // namespace vxfs::text
