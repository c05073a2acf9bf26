// The standard streams on POSIX: write(2) on the descriptors, isatty(3).
#include "Console.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace vxfs::console {

int writeAll(int stream, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        // A write may take only part of the data: when 4 of 10 bytes are taken, data moves on by 4
        // and the next turn offers the other 6.
        const ssize_t written = ::write(stream, data, size);
        if (written < 0) {
            // Interrupted by a signal before any byte was written, so the same bytes are tried
            // again.
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

bool isTerminal(int stream) noexcept {
    return ::isatty(stream) == 1;
}

void setBinary(int) noexcept {}

std::string errorText(int error) {
    return std::strerror(error);
}

} // namespace vxfs::console
