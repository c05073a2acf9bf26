// What Windows allows the walks' workers (internal/WorkerPool.h): the walks there hold
// handles, which have no per-process limit that they could come near.
#include "internal/WorkerPool.h"

namespace Tavrin::Voxmere::Foundation::detail {

std::size_t processorsAllowed() noexcept {
    return 0;
}

std::size_t openDescriptorLimit() noexcept {
    return 0;
}

} // namespace Tavrin::Voxmere::Foundation::detail
