/*
 * Fills the buffer with one BCryptGenRandom call on the system-preferred generator, which needs no
 * algorithm handle.
 */
#include "RandomSource.h"

#include <windows.h>

#include <bcrypt.h>
#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail {

void fillRandom(void* out, std::size_t size) {
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // NTSTATUS warnings and errors are negative; zero and positive values count as success.
    if (status < 0)
        throw std::system_error(static_cast<int>(status), std::system_category(),
                                "BCryptGenRandom");
}

} // namespace Tavrin::Voxmere::Foundation::detail
