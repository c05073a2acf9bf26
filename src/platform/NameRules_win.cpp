/*
 * Answers the name questions by Windows' rules: case is ignored, trailing dots and spaces drop
 * off, and some names mean devices. The device test uses the same comparison, so "nul" matches as
 * "NUL" does.
 */
#include "internal/NameRules.h"

#include <windows.h>

#include <climits>

namespace Tavrin::Voxmere::Foundation::detail {

bool fileNamesIgnoreCase() noexcept {
    return true;
}

int compareFileNames(std::wstring_view a, std::wstring_view b) noexcept {
    // CompareStringOrdinal takes int lengths; names are far shorter, but a longer text is
    // compared in slices rather than cut.
    constexpr std::size_t kSlice = INT_MAX;
    for (;;) {
        const std::size_t na = a.size() < kSlice ? a.size() : kSlice;
        const std::size_t nb = b.size() < kSlice ? b.size() : kSlice;
        const int order = CompareStringOrdinal(a.data(), static_cast<int>(na), b.data(),
                                               static_cast<int>(nb), TRUE);
        // Slices compare equal only at equal length, so the loop goes on only after two full ones;
        // a text that ends there is then empty and sorts first.
        if (order != CSTR_EQUAL || (na == a.size() && nb == b.size()))
            return order == CSTR_EQUAL ? 0 : order == CSTR_LESS_THAN ? -1 : 1;
        a.remove_prefix(na);
        b.remove_prefix(nb);
    }
}

std::size_t resolvedNameLength(std::wstring_view name) noexcept {
    std::size_t length = name.size();
    // Dots and spaces go in any mix: "a. ." gives 1, ".." gives 0.
    while (length != 0 && (name[length - 1] == L'.' || name[length - 1] == L' '))
        --length;
    return length;
}

bool namesDevice(std::wstring_view name) noexcept {
    // The system looks at the part before the first dot, without trailing spaces.
    name = name.substr(0, name.find(L'.'));
    // "nul .txt" is "nul " here and becomes "nul", a device.
    while (!name.empty() && name.back() == L' ')
        name.remove_suffix(1);
    const auto is = [&](std::wstring_view device) { return compareFileNames(name, device) == 0; };
    if (name.size() == 3)
        return is(L"CON") || is(L"PRN") || is(L"AUX") || is(L"NUL");
    if (name.size() == 4) {
        const wchar_t last = name[3];
        // "COM1" and "lpt0" pass; "COM10" has five characters and never gets here.
        const bool number = (last >= L'0' && last <= L'9') || last == L'\u00B9' ||
                            last == L'\u00B2' || last == L'\u00B3';
        const std::wstring_view word = name.substr(0, 3);
        return number &&
               (compareFileNames(word, L"COM") == 0 || compareFileNames(word, L"LPT") == 0);
    }
    // An empty name also ends here and matches neither.
    return is(L"CONIN$") || is(L"CONOUT$");
}

} // namespace Tavrin::Voxmere::Foundation::detail
