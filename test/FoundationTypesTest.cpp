// The foundation types: VxString, VxBuffer, VxUUID.
#include <VxBuffer.h>
#include <VxString.h>
#include <VxUUID.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxString;
using Tavrin::Voxmere::Foundation::VxUUID;

// The copy and the moved-to string must each hold their own text. Assigning "beta" to b leaves a
// at "alpha", and a is not read again once it has been moved from.
TEST(VxStringTest, HasValueSemantics) {
    VxString a(L"alpha");
    VxString b = a;
    b = L"beta";
    EXPECT_EQ(std::wstring(a.getWString()), L"alpha");
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(b)), L"beta");
    EXPECT_TRUE(VxString().isEmpty());
    EXPECT_EQ(std::wstring(VxString().getWString()), L"");
    // The cast picks the overload taking a wide pointer, so this pins down that a null pointer
    // gives an empty string.
    EXPECT_TRUE(VxString(static_cast<const wchar_t*>(nullptr)).isEmpty());
    EXPECT_EQ(a + L"-x", VxString(L"alpha-x"));
    EXPECT_NE(a, b);
    VxString moved = std::move(a);
    EXPECT_EQ(moved, VxString(L"alpha"));
}

TEST(VxStringTest, NarrowTextIsUtf8) {
    const VxString ascii(L"1.5 KB");
    EXPECT_STREQ(static_cast<const char*>(ascii), "1.5 KB");
    const VxString accented(L"caf\u00E9 \u20AC");
    // U+00E9 takes two bytes in UTF-8 (C3 A9) and U+20AC takes three (E2 82 AC), so six characters
    // become nine bytes.
    EXPECT_STREQ(static_cast<const char*>(accented), "caf\xC3\xA9 \xE2\x82\xAC");
    // The narrow text follows later changes of the string.
    VxString changing(L"a");
    EXPECT_STREQ(static_cast<const char*>(changing), "a");
    changing = L"b";
    // The same object has already been converted once. Narrow text kept from "a" must not be
    // handed out after the assignment.
    EXPECT_STREQ(static_cast<const char*>(changing), "b");
}

TEST(VxStringTest, NarrowTextIsSafeFromSeveralThreads) {
    const VxString shared(L"shared text");
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the vector is not resized while they run, so
    // the results need no lock.
    std::vector<const char*> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = static_cast<const char*>(shared); });
    for (auto& thread : threads)
        thread.join();
    // This compares addresses, not characters: every thread must be given the same narrow buffer
    // of the shared string.
    for (const char* text : seen)
        EXPECT_EQ(text, seen[0]);
}

TEST(VxBufferTest, GrowsByDoublingAndKeepsOrder) {
    VxBuffer<VxString> buffer;
    EXPECT_EQ(buffer.count(), 0u);
    EXPECT_EQ(buffer.capacity(), 0u);
    std::vector<std::uint32_t> capacities;
    for (int i = 0; i < 9; ++i) {
        buffer.append(VxString(std::to_wstring(i).c_str()));
        capacities.push_back(buffer.capacity());
    }
    // The array grows only when full: the third append finds 2 of 2 used and gets 4, the fifth
    // gets 8, the ninth 16.
    EXPECT_EQ(capacities, (std::vector<std::uint32_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    for (std::uint32_t i = 0; i < buffer.count(); ++i)
        EXPECT_EQ(buffer[i], VxString(std::to_wstring(i).c_str()));
}

TEST(VxBufferTest, AppendingAnOwnElementWhileGrowingIsSafe) {
    VxBuffer<VxString> buffer;
    buffer.append(VxString(L"first"));
    buffer.append(buffer[0]); // capacity 1 -> 2: the source lives in the old array
    buffer.append(buffer[1]); // capacity 2 -> 4
    ASSERT_EQ(buffer.count(), 3u);
    // The third element was copied from the second, itself a copy of the first, so text lost in
    // either growth shows up here.
    EXPECT_EQ(buffer[2], VxString(L"first"));
}

TEST(VxBufferTest, CopiesAreIndependent) {
    VxBuffer<VxString> a;
    a.append(VxString(L"x"));
    VxBuffer<VxString> b = a;
    b.append(VxString(L"y"));
    b[0] = L"changed";
    EXPECT_EQ(a.count(), 1u);
    EXPECT_EQ(a[0], VxString(L"x"));
    VxBuffer<VxString> c;
    c = b;
    EXPECT_EQ(c.count(), 2u);
    VxBuffer<VxString> d = std::move(c);
    EXPECT_EQ(d.count(), 2u);
    // The moved-from buffer is read on purpose: it must be empty, not merely valid.
    EXPECT_EQ(c.count(), 0u);
}

// Rejects control characters, the characters Windows reserves in file names, and empty text. The
// first test also catches an embedded NUL, which wcschr would otherwise match as the end of its
// list.
bool isFileNameSafe(const std::wstring& text) {
    for (const wchar_t c : text) {
        if (c < 0x20 || std::wcschr(L"<>:\"/\\|?*", c))
            return false;
    }
    return !text.empty();
}

TEST(VxUUIDTest, FormsAreDistinctAndSafeAsFileNames) {
    std::set<std::wstring> seen;
    for (int i = 0; i < 1000; ++i) {
        const VxUUID id;
        const std::wstring plain = id.getWString();
        const std::wstring legacy(id.toLegacyString().view());
        // 32 hex digits and 4 hyphens. The third group starts at index 8 + 1 + 4 + 1 = 14, where
        // the version digit stands.
        ASSERT_EQ(plain.size(), 36u);
        ASSERT_EQ(legacy.size(), 38u);
        EXPECT_TRUE(isFileNameSafe(plain));
        EXPECT_TRUE(isFileNameSafe(legacy));
        EXPECT_EQ(plain[14], L'4'); // version 4: random
        EXPECT_TRUE(seen.insert(plain).second);
    }
}

TEST(VxUUIDTest, DrawsAllRandomBits) {
    // Every one of the 122 random bits must take both values over many identifiers.
    std::array<std::uint8_t, 16> ones{}, zeros{};
    for (int i = 0; i < 2000; ++i) {
        const VxUUID id;
        const auto& bytes = id.bytes();
        for (std::size_t b = 0; b < 16; ++b) {
            ones[b] = static_cast<std::uint8_t>(ones[b] | bytes[b]);
            // The complement is promoted to int, so the cast cuts it back to a byte. A bit set
            // here has been seen as 0 at least once.
            zeros[b] = static_cast<std::uint8_t>(zeros[b] | ~bytes[b]);
        }
    }
    int varying = 0;
    for (std::size_t b = 0; b < 16; ++b)
        for (int bit = 0; bit < 8; ++bit)
            varying += ((ones[b] >> bit) & 1) && ((zeros[b] >> bit) & 1);
    // Of 128 bits, 4 hold the version and 2 the variant. A random bit staying the same over 2000
    // draws is too unlikely to make this test flicker.
    EXPECT_EQ(varying, 122);
}

} // namespace
