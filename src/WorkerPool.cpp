// How many threads a walk may use (internal/WorkerPool.h).
#include "internal/WorkerPool.h"

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace Tavrin::Voxmere::Foundation::detail {

namespace {

/// Never more threads than this, whatever the machine has: the walks wait on the disk and
/// on the kernel's locks of one file system long before more would help.
constexpr std::size_t kMostThreads = 16;

} // namespace

std::size_t workerBudget(std::size_t descriptorsPerWorker) {
    std::size_t threads = std::thread::hardware_concurrency();
#if defined(__linux__)
    // The processors this process may run on (taskset, cgroup cpusets), when fewer.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0 && static_cast<std::size_t>(count) < threads)
            threads = static_cast<std::size_t>(count);
    }
#elif defined(_WIN32)
    // The processors this process may run on (its affinity mask), when fewer.
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &processMask, &systemMask) &&
        processMask != 0) {
        std::size_t count = 0;
        for (DWORD_PTR mask = processMask; mask != 0; mask &= mask - 1)
            ++count;
        if (count < threads)
            threads = count;
    }
#endif
    threads = std::clamp<std::size_t>(threads, 1, kMostThreads);
#if !defined(_WIN32)
    // The walks may hold a quarter of the descriptors the process may open, no more.
    struct rlimit limit {};
    if (descriptorsPerWorker > 0 && ::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY) {
        const std::size_t share = static_cast<std::size_t>(limit.rlim_cur) / 4;
        threads = std::min(threads, std::max<std::size_t>(1, share / descriptorsPerWorker));
    }
#else
    (void)descriptorsPerWorker;
#endif
    return threads;
}

} // namespace Tavrin::Voxmere::Foundation::detail
