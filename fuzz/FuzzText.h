// Turning a fuzzer's bytes into path text, and reporting a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vxfuzz {

/// The bytes split at every '\n' into at most `parts` pieces (the last keeps any further
/// '\n'); missing pieces are empty. Each piece is decoded to wide text:
/// - 0x01 followed by two bytes: the code unit with that big-endian value (NUL and lone
///   surrogates included);
/// - 0x02 followed by four bytes: the wchar_t with that big-endian value, whatever it is;
/// - any other byte b: the character U+00b (ASCII as itself, 0x80-0xFF as Latin-1).
/// An escape cut short by the end of its piece is dropped.
inline std::vector<std::wstring> texts(const std::uint8_t* data, std::size_t size,
                                       std::size_t parts) {
    std::vector<std::wstring> out(parts);
    std::size_t part = 0;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t b = data[i];
        if (b == '\n' && part + 1 < parts) {
            ++part;
            ++i;
            continue;
        }
        std::size_t width = b == 0x01 ? 2 : b == 0x02 ? 4 : 0;
        if (width == 0) {
            out[part] += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        if (i + width >= size)
            break;
        std::uint32_t value = 0;
        for (std::size_t k = 1; k <= width; ++k)
            value = (value << 8) | data[i + k];
        out[part] += static_cast<wchar_t>(value);
        i += width + 1;
    }
    return out;
}

/// Prints a readable form of `text` (non-ASCII as \u{...}).
inline std::string show(std::wstring_view text) {
    std::string out = "\"";
    for (const wchar_t c : text) {
        const auto u = static_cast<std::uint32_t>(c);
        if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(u));
            out += buffer;
        }
    }
    return out + "\"";
}

/// Stops the run with a message when `holds` is false; libFuzzer then keeps the input.
inline void check(bool holds, const char* what, std::wstring_view a = {}, std::wstring_view b = {},
                  std::wstring_view c = {}) {
    if (holds)
        return;
    std::fprintf(stderr, "invariant broken: %s\n  %s\n  %s\n  %s\n", what, show(a).c_str(),
                 show(b).c_str(), show(c).c_str());
    std::abort();
}

} // namespace vxfuzz
