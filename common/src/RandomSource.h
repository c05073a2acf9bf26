// Cryptographically strong random bytes from the operating system.
#pragma once

#include <cstddef>

namespace Tavrin::Voxmere::Foundation::detail {

/// Fills `size` bytes at `out`; throws std::system_error when the source fails.
void fillRandom(void* out, std::size_t size);

} // namespace Tavrin::Voxmere::Foundation::detail
