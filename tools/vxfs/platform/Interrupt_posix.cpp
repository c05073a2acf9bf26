// Ctrl-C on POSIX: a SIGINT handler that only sets a flag (async-signal-safe); a second SIGINT
// meets the default action again.
#include "Interrupt.h"

#include <atomic>
#include <csignal>

namespace vxfs::interrupt {
namespace {

std::atomic<bool> g_requested{false};
struct sigaction g_previous {};

extern "C" void onInterrupt(int) {
    g_requested.store(true, std::memory_order_relaxed);
    std::signal(SIGINT, SIG_DFL); // the next Ctrl-C ends the process
}

} // namespace

Catcher::Catcher() {
    struct sigaction action {};
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_previous);
}

Catcher::~Catcher() {
    sigaction(SIGINT, &g_previous, nullptr);
}

bool requested() noexcept {
    return g_requested.load(std::memory_order_relaxed);
}

} // namespace vxfs::interrupt
