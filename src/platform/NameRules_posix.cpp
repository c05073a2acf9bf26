/*
 * Answers the name questions for systems where case counts, names keep their trailing dots and
 * spaces, and no name means a device.
 */
#include "internal/NameRules.h"

namespace Tavrin::Voxmere::Foundation::detail {

bool fileNamesIgnoreCase() noexcept {
    return false;
}

int compareFileNames(std::wstring_view a, std::wstring_view b) noexcept {
    return a.compare(b);
}

std::size_t resolvedNameLength(std::wstring_view name) noexcept {
    return name.size();
}

bool namesDevice(std::wstring_view) noexcept {
    return false;
}

} // namespace Tavrin::Voxmere::Foundation::detail
