// How many threads a walk may use (internal/WorkerPool.h).
#include "internal/WorkerPool.h"

#include <algorithm>
#include <atomic>

namespace Tavrin::Voxmere::Foundation::detail {

namespace {

/// Never more threads than this, whatever the machine has: the walks wait on the disk and
/// on the kernel's locks of one file system long before more would help.
constexpr std::size_t kMostThreads = 16;

/// The machine's hardware threads, or the processors the process may run on when fewer.
std::size_t machineThreads() noexcept {
    std::size_t threads = std::thread::hardware_concurrency();
    const std::size_t allowed = processorsAllowed();
    if (allowed > 0 && (threads == 0 || allowed < threads))
        threads = allowed;
    return threads < 1 ? 1 : threads;
}

/// Workers started and not yet joined, over every call of the process.
std::atomic<std::size_t> g_workers{0};

} // namespace

std::size_t workerBudget(std::size_t descriptorsPerWorker) {
    std::size_t threads = std::clamp<std::size_t>(machineThreads(), 1, kMostThreads);
    // The walks may hold a quarter of the descriptors the process may open, no more.
    const std::size_t limit = openDescriptorLimit();
    if (descriptorsPerWorker > 0 && limit > 0)
        threads = std::min(threads, std::max<std::size_t>(1, limit / 4 / descriptorsPerWorker));
    return threads;
}

std::size_t threadsFor(unsigned requested, std::size_t descriptorsPerWorker) {
    if (requested == 1)
        return 1;
    const std::size_t most = workerBudget(descriptorsPerWorker);
    return requested == 0 ? most : std::min<std::size_t>(requested, most);
}

bool takeWorker() noexcept {
    // Read each time: the process's affinity may change between calls.
    const std::size_t most = machineThreads();
    std::size_t running = g_workers.load(std::memory_order_relaxed);
    // One fewer than the machine's threads: a call's own thread works too.
    while (running + 1 < most) {
        if (g_workers.compare_exchange_weak(running, running + 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void returnWorker() noexcept {
    g_workers.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace Tavrin::Voxmere::Foundation::detail
