/*
 * Fills the buffer from getrandom, looping because one call may return fewer bytes than requested.
 */
#include "RandomSource.h"

#include <cerrno>
#include <sys/random.h>
#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail {

void fillRandom(void* out, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    while (size > 0) {
        const ssize_t got = ::getrandom(bytes, size, 0);
        if (got < 0) {
            // A signal interrupted the call before it delivered anything, so the same request is
            // repeated.
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
}

} // namespace Tavrin::Voxmere::Foundation::detail
