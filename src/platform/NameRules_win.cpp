#include "internal/NameRules.h"

namespace Tavrin::Voxmere::Foundation::detail {

bool fileNamesIgnoreCase() noexcept {
    return true;
}

} // namespace Tavrin::Voxmere::Foundation::detail
