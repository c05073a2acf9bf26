// Ctrl-C on Windows: a console control handler that sets a flag for the first CTRL_C_EVENT and
// lets the next one end the process.
#include "Interrupt.h"

#include <atomic>

#include <windows.h>

namespace vxfs::interrupt {
namespace {

std::atomic<bool> g_requested{false};

BOOL WINAPI onControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    return g_requested.exchange(true) ? FALSE : TRUE; // handled once; then the default
}

} // namespace

Catcher::Catcher() {
    ::SetConsoleCtrlHandler(&onControl, TRUE);
}

Catcher::~Catcher() {
    ::SetConsoleCtrlHandler(&onControl, FALSE);
}

bool requested() noexcept {
    return g_requested.load();
}

} // namespace vxfs::interrupt
