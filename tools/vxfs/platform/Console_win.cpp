// The standard streams on Windows: the C runtime's descriptors (_write, _isatty, _setmode).
#include "Console.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <io.h>

namespace vxfs::console {

int writeAll(int stream, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
        const int written = ::_write(stream, data, chunk);
        if (written < 0)
            return errno != 0 ? errno : EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

bool isTerminal(int stream) noexcept {
    return ::_isatty(stream) != 0;
}

void setBinary(int stream) noexcept {
    ::_setmode(stream, _O_BINARY);
}

std::string errorText(int error) {
    return std::strerror(error);
}

} // namespace vxfs::console
