// Ctrl-C while a long command runs: the first one asks the work to stop (it is cancelled
// through the library's progress callback, so that no partial file stays); a second one ends
// the process at once. One implementation per platform (platform/Interrupt_*.cpp).
#pragma once

namespace vxfs::interrupt {

/// While it lives, Ctrl-C (SIGINT; CTRL_C_EVENT on Windows) is caught and remembered.
class Catcher {
public:
    Catcher();
    ~Catcher();
    Catcher(const Catcher&) = delete;
    Catcher& operator=(const Catcher&) = delete;
};

/// Whether Ctrl-C was pressed while a Catcher lived.
bool requested() noexcept;

} // namespace vxfs::interrupt
