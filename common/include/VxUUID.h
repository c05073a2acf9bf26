// VxUUID: a fresh random identifier, used for collision-free file and folder names.
#pragma once

#include "VxCommonExport.h"
#include "VxString.h"

#include <array>
#include <cstdint>

namespace Tavrin::Voxmere::Foundation {

VX_EXPORTED_CLASSES_BEGIN
/// A version-4 (random) UUID: 122 bits drawn from the operating system's random source.
/// Both text forms are safe as one file-name component on Windows and POSIX.
class VX_COMMON_API VxUUID {
public:
    /// A fresh identifier. Throws std::system_error when the random source fails.
    VxUUID();
    virtual ~VxUUID();

    /// Lower-case hyphenated form, e.g. "0f8fad5b-d9cb-469f-a165-70867728950e".
    const wchar_t* getWString() const noexcept { return m_text.getWString(); }
    /// Upper-case form in braces, e.g. "{0F8FAD5B-D9CB-469F-A165-70867728950E}".
    VxString toLegacyString() const;

    /// The 16 bytes in the order the text forms show them.
    const std::array<std::uint8_t, 16>& bytes() const noexcept { return m_bytes; }

private:
    std::array<std::uint8_t, 16> m_bytes{};
    VxString m_text;
};
VX_EXPORTED_CLASSES_END

} // namespace Tavrin::Voxmere::Foundation
