#include "internal/NameRules.h"

namespace Tavrin::Voxmere::Foundation::detail {

bool fileNamesIgnoreCase() noexcept {
    return false;
}

} // namespace Tavrin::Voxmere::Foundation::detail
