// The native-path boundary on Windows. Path text is UTF-16 already and goes through unit for
// unit, except that a path too long for the ordinary Win32 path rules goes in its verbatim
// "\\?\" form (see toNativeString).
#include "internal/NativePath.h"

#include <windows.h>

#include <fstream>

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

/// From this length of the absolute form on, a path goes to Windows as "\\?\..." (32,767
/// characters) instead of as it is (MAX_PATH, 260 with the NUL). 248 is MAX_PATH less the 12
/// characters that CreateDirectoryW keeps free for an 8.3 name, so that one limit serves
/// folders and files alike, and every parent of such a folder created on the way too.
constexpr std::size_t kLongPathThreshold = 248;

constexpr std::wstring_view kVerbatimPrefix = L"\\\\?\\";
constexpr std::wstring_view kVerbatimUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kNtPrefix = L"\\??\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

constexpr bool isSeparator(wchar_t c) noexcept {
    return c == L'\\' || c == L'/';
}

constexpr bool isDriveLetter(wchar_t c) noexcept {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) noexcept {
    return text.substr(0, prefix.size()) == prefix;
}

/// Text that Windows hands to the file system as it is, without parsing it: "\\?\" and the
/// object-manager form "\??\" (both with backslashes only).
bool isVerbatim(std::wstring_view text) noexcept {
    return startsWith(text, kVerbatimPrefix) || startsWith(text, kNtPrefix);
}

/// Text whose meaning does not depend on the working folder: "X:\...", or "\\..." (a share or
/// a device). Relative text, "\x" and "X:x" depend on it.
bool isFullyQualified(std::wstring_view text) noexcept {
    if (text.size() >= 3 && isDriveLetter(text[0]) && text[1] == L':' && isSeparator(text[2]))
        return true;
    return text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1]);
}

/// The absolute form Windows itself would make of `text` (GetFullPathNameW: against the
/// working folder, or a drive's own, "/" as "\", "." and ".." resolved), or the empty text when
/// it has fewer than kLongPathThreshold characters or cannot be made.
std::wstring longAbsoluteForm(const std::wstring& text) {
    wchar_t small[kLongPathThreshold];
    DWORD size = ::GetFullPathNameW(text.c_str(), kLongPathThreshold, small, nullptr);
    if (size == 0 || size < kLongPathThreshold)
        return {}; // failed, or short: it fitted with its NUL
    std::wstring full;
    // The text cannot change between the calls, but the working folder can: try again while
    // the buffer is too small.
    while (size > full.size()) {
        full.resize(size);
        size =
            ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (size == 0)
            return {};
    }
    full.resize(size);
    return full.size() >= kLongPathThreshold ? full : std::wstring();
}

/// The verbatim form of an absolute path made by longAbsoluteForm, or the empty text when it
/// has none.
std::wstring verbatimForm(const std::wstring& full) {
    if (isVerbatim(full))
        return full;
    if (startsWith(full, kDevicePrefix)) // \\.\X names what \\?\X names
        return std::wstring(kVerbatimPrefix).append(full, kDevicePrefix.size());
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') // \\server\share\...
        return std::wstring(kVerbatimUncPrefix).append(full, 2);
    if (full.size() >= 3 && isDriveLetter(full[0]) && full[1] == L':' && full[2] == L'\\')
        return std::wstring(kVerbatimPrefix).append(full);
    return {};
}

} // namespace

void appendNative(NativeString& out, std::wstring_view text) {
    out.append(text.substr(0, text.find(L'\0')));
}

NativeString toNativeString(std::wstring_view text) {
    NativeString out;
    appendNative(out, text);
    // Short text that does not depend on the working folder, and text in a verbatim form,
    // pass unchanged; everything else is measured by its absolute form.
    if (out.empty() || isVerbatim(out) ||
        (out.size() < kLongPathThreshold && isFullyQualified(out)))
        return out;
    const std::wstring full = longAbsoluteForm(out);
    if (full.empty())
        return out;
    std::wstring verbatim = verbatimForm(full);
    return verbatim.empty() ? out : verbatim;
}

boost::filesystem::path toNative(std::wstring_view text) {
    return boost::filesystem::path(toNativeString(text));
}

void appendFromNative(std::wstring& out, const wchar_t* native, std::size_t size) {
    out.append(native, size);
}

std::wstring fromNativeString(const NativeString& native) {
    return native;
}

VxString fromNative(const boost::filesystem::path& native) {
    return VxString(native.c_str());
}

void openOutput(std::ofstream& stream, const boost::filesystem::path& native,
                std::ios::openmode mode) {
    // The wide overload (libstdc++ on MinGW, and MSVC's library): the narrow one would go
    // through the ANSI code page and lose every character outside it.
    stream.open(native.c_str(), mode);
}

} // namespace Tavrin::Voxmere::Foundation::detail
