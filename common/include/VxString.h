// VxString: the SDK's wide-character string, used for every path and name.
#pragma once

#include "VxCommonExport.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace Tavrin::Voxmere::Foundation {

VX_EXPORTED_CLASSES_BEGIN
/// A value-semantics wide string. Text is NUL-terminated wide characters: UTF-16 code
/// units on Windows, one code point per `wchar_t` on POSIX. Construction from a pointer
/// copies up to the first NUL; a null pointer gives the empty string.
class VX_COMMON_API VxString {
public:
    VxString() noexcept = default;
    VxString(const wchar_t* text);
    VxString(wchar_t* text);
    /// Copies exactly `length` characters of `text` (which need not be NUL-terminated).
    VxString(const wchar_t* text, std::size_t length);
    explicit VxString(std::wstring_view text);
    explicit VxString(std::wstring&& text) noexcept;
    VxString(const VxString& other);
    VxString(VxString&& other) noexcept;
    ~VxString();

    VxString& operator=(const VxString& other);
    VxString& operator=(VxString&& other) noexcept;
    VxString& operator=(const wchar_t* text);

    /// The NUL-terminated wide text; never null, valid while the string lives unchanged.
    const wchar_t* getWString() const noexcept { return m_text.c_str(); }
    operator const wchar_t*() const noexcept { return m_text.c_str(); }

    /// The same characters as UTF-8 (lone surrogates are encoded as three-byte sequences);
    /// valid while the string lives unchanged. Safe to call from several threads at once.
    operator const char*() const;

    bool isEmpty() const noexcept { return m_text.empty(); }
    std::size_t length() const noexcept { return m_text.size(); }
    /// All characters, including any after an embedded NUL.
    std::wstring_view view() const noexcept { return m_text; }

    VxString operator+(const wchar_t* text) const;

    friend bool operator==(const VxString& a, const VxString& b) noexcept {
        return a.m_text == b.m_text;
    }
    friend bool operator!=(const VxString& a, const VxString& b) noexcept { return !(a == b); }

private:
    void dropNarrow() noexcept;

    std::wstring m_text;
    mutable std::atomic<std::string*> m_narrow{nullptr};
};
VX_EXPORTED_CLASSES_END

} // namespace Tavrin::Voxmere::Foundation
