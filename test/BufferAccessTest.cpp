// VxBuffer as the libraries use it beyond its public members: a result sized once and filled in
// place.
#include "internal/BufferAccess.h"

#include <VxString.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace {

using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxString;
using Tavrin::Voxmere::Foundation::detail::VxBufferAccess;

TEST(VxBufferTest, ReserveAndResizeKeepTheElementsAndGiveEmptyOnes) {
    VxBuffer<VxString> buffer;
    buffer.append(VxString(L"a"));
    buffer.append(VxString(L"b"));
    buffer.reserve(5);
    EXPECT_EQ(buffer.capacity(), 5u);
    VxBufferAccess::resize(buffer, 4); // within the capacity: no new array
    EXPECT_EQ(buffer.capacity(), 5u);
    ASSERT_EQ(buffer.count(), 4u);
    EXPECT_EQ(buffer[1], VxString(L"b"));
    EXPECT_TRUE(buffer[3].isEmpty());
    buffer[3] = L"d";
    // Dropped elements do not come back when the buffer grows again.
    VxBufferAccess::resize(buffer, 1);
    EXPECT_EQ(buffer.count(), 1u);
    VxBufferAccess::resize(buffer, 7);
    ASSERT_EQ(buffer.count(), 7u);
    EXPECT_EQ(buffer.capacity(), 7u);
    EXPECT_EQ(buffer[0], VxString(L"a"));
    for (std::uint32_t i = 1; i < 7; ++i)
        EXPECT_TRUE(buffer[i].isEmpty()) << i;
    buffer.append(VxString(L"h"));
    EXPECT_EQ(buffer.count(), 8u);
    EXPECT_EQ(buffer[7], VxString(L"h"));
    // Past the limit: refused, and the buffer stays as it was.
    EXPECT_THROW(VxBufferAccess::resize(buffer, 0x80000001u), std::length_error);
    EXPECT_THROW(buffer.reserve(0x80000001u), std::length_error);
    EXPECT_EQ(buffer.count(), 8u);
    EXPECT_EQ(buffer[0], VxString(L"a"));
}

} // namespace
