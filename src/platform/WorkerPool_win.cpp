// What Windows allows the walks' workers (internal/WorkerPool.h): the processors of the
// process's affinity mask; the walks hold handles, which have no per-process limit that they
// could come near.
#include "internal/WorkerPool.h"

#include <windows.h>

namespace Tavrin::Voxmere::Foundation::detail {

std::size_t processorsAllowed() noexcept {
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &processMask, &systemMask))
        return 0;
    std::size_t count = 0;
    for (DWORD_PTR mask = processMask; mask != 0; mask &= mask - 1)
        ++count;
    return count;
}

std::size_t openDescriptorLimit() noexcept {
    return 0;
}

} // namespace Tavrin::Voxmere::Foundation::detail
