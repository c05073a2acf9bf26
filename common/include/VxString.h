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
    /// The empty string.
    VxString() noexcept = default;
    /// A copy of `text` up to its first NUL; null gives the empty string.
    VxString(const wchar_t* text);
    /// A copy of `text` up to its first NUL; null gives the empty string.
    VxString(wchar_t* text);
    /// Copies exactly `length` characters of `text` (which need not be NUL-terminated).
    VxString(const wchar_t* text, std::size_t length);
    /// A copy of every character of `text`, embedded NULs included.
    explicit VxString(std::wstring_view text);
    /// Takes the characters of `text`, embedded NULs included.
    explicit VxString(std::wstring&& text) noexcept;
    /// A copy of the characters of `other`.
    VxString(const VxString& other);
    /// Takes the characters of `other`, which is left empty.
    VxString(VxString&& other) noexcept;
    ~VxString();

    /// Replaces the characters by those of `other`.
    VxString& operator=(const VxString& other);
    /// Takes the characters of `other`, which is left empty.
    VxString& operator=(VxString&& other) noexcept;
    /// Replaces the characters by `text` up to its first NUL; null gives the empty string.
    VxString& operator=(const wchar_t* text);

    /// The NUL-terminated wide text; never null, valid while the string lives unchanged.
    const wchar_t* getWString() const noexcept { return m_text.c_str(); }
    /// The same as getWString().
    operator const wchar_t*() const noexcept { return m_text.c_str(); }

    /// The same characters as UTF-8 (lone surrogates are encoded as three-byte sequences);
    /// valid while the string lives unchanged. Safe to call from several threads at once.
    operator const char*() const;

    /// True when the string has no characters.
    bool isEmpty() const noexcept { return m_text.empty(); }
    /// The number of characters (wchar_t units), embedded NULs included.
    std::size_t length() const noexcept { return m_text.size(); }
    /// All characters, including any after an embedded NUL.
    std::wstring_view view() const noexcept { return m_text; }

    /// This string followed by `text` up to its first NUL (nothing for null).
    VxString operator+(const wchar_t* text) const;

    /// True when both hold the same characters, embedded NULs included.
    friend bool operator==(const VxString& a, const VxString& b) noexcept {
        return a.m_text == b.m_text;
    }
    /// The opposite of ==.
    friend bool operator!=(const VxString& a, const VxString& b) noexcept { return !(a == b); }

private:
    void dropNarrow() noexcept;

    std::wstring m_text;
    mutable std::atomic<std::string*> m_narrow{nullptr};
};
VX_EXPORTED_CLASSES_END

} // namespace Tavrin::Voxmere::Foundation
