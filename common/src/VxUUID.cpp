/*
 * Fills 16 bytes at random, fixes the version and variant bits, and only then formats the
 * lower-case text kept in m_text; the braced upper-case form is built anew on each call.
 */
#include "VxUUID.h"

#include "RandomSource.h"

namespace Tavrin::Voxmere::Foundation {
namespace {

// 8-4-4-4-12 hexadecimal groups, optionally upper case and in braces.
VxString format(const std::array<std::uint8_t, 16>& bytes, bool legacy) {
    const wchar_t* digits = legacy ? L"0123456789ABCDEF" : L"0123456789abcdef";
    // 32 digits, 4 hyphens and 2 braces need 38; no terminator is written, so the length is passed
    // on.
    wchar_t text[39];
    std::size_t n = 0;
    if (legacy)
        text[n++] = L'{';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[n++] = L'-';
        text[n++] = digits[bytes[i] >> 4];
        text[n++] = digits[bytes[i] & 0x0F];
    }
    if (legacy)
        text[n++] = L'}';
    return VxString(text, n);
}

} // namespace

VxUUID::VxUUID() {
    detail::fillRandom(m_bytes.data(), m_bytes.size());
    m_bytes[6] = static_cast<std::uint8_t>((m_bytes[6] & 0x0F) | 0x40); // version 4
    // The top two bits become 10, so 0xFF turns into 0xBF.
    m_bytes[8] = static_cast<std::uint8_t>((m_bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    m_text = format(m_bytes, false);
}

VxUUID::~VxUUID() = default;

VxString VxUUID::toLegacyString() const {
    return format(m_bytes, true);
}

} // namespace Tavrin::Voxmere::Foundation
