// What a POSIX host allows the walks' workers (internal/WorkerPool.h).
#include "internal/WorkerPool.h"

#include "HostCalls_posix.h"

#include <sys/resource.h>
#if VX_LINUX_CALLS
#include <sched.h>
#endif

namespace Tavrin::Voxmere::Foundation::detail {

std::size_t processorsAllowed() noexcept {
#if VX_LINUX_CALLS
    // The processors this process may run on (taskset, cgroup cpusets).
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0)
            return static_cast<std::size_t>(count);
    }
#endif
    return 0;
}

std::size_t openDescriptorLimit() noexcept {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace Tavrin::Voxmere::Foundation::detail
