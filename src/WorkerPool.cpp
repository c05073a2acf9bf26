// How many threads a walk may use (internal/WorkerPool.h).
#include "internal/WorkerPool.h"

#include <algorithm>

namespace Tavrin::Voxmere::Foundation::detail {

namespace {

/// Never more threads than this, whatever the machine has: the walks wait on the disk and
/// on the kernel's locks of one file system long before more would help.
constexpr std::size_t kMostThreads = 16;

} // namespace

std::size_t workerBudget(std::size_t descriptorsPerWorker) {
    std::size_t threads = std::thread::hardware_concurrency();
    const std::size_t allowed = processorsAllowed();
    if (allowed > 0 && allowed < threads)
        threads = allowed;
    threads = std::clamp<std::size_t>(threads, 1, kMostThreads);
    // The walks may hold a quarter of the descriptors the process may open, no more.
    const std::size_t limit = openDescriptorLimit();
    if (descriptorsPerWorker > 0 && limit > 0)
        threads = std::min(threads, std::max<std::size_t>(1, limit / 4 / descriptorsPerWorker));
    return threads;
}

} // namespace Tavrin::Voxmere::Foundation::detail
