// What the libraries do with a VxBuffer beyond its public members.
#pragma once

#include <VxBuffer.h>

#include <cstdint>

namespace Tavrin::Voxmere::Foundation::detail {

struct VxBufferAccess {
    /// Makes the count of `buffer` `count`: new elements are default ones, elements past the
    /// new count are dropped; grows the capacity to `count` when it is smaller (and throws as
    /// VxBuffer::reserve() does, leaving the buffer as it was). Lets a result sized once be
    /// filled in place, in any order.
    template <typename T> static void resize(VxBuffer<T>& buffer, std::uint32_t count) {
        buffer.resize(count);
    }
};

} // namespace Tavrin::Voxmere::Foundation::detail
