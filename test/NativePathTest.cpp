// The native-path boundary: lossless for every name a POSIX file system can hold.
#include "internal/NativePath.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

namespace {

namespace detail = Tavrin::Voxmere::Foundation::detail;
using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;

#if !defined(_WIN32)

// Towards the system both kinds of separator end up as "/", so the mixed input gives one uniform
// path. The way back turns each "/" into a backslash and decodes the UTF-8 pair C3 A9 into the
// single character U+00E9.
TEST(NativePathPosix, MapsBackslashesToSlashesAndTextToUtf8) {
    EXPECT_EQ(detail::toNativeString(L"C:\\dir/sub\\f.txt"), "C:/dir/sub/f.txt");
    EXPECT_EQ(detail::toNativeString(L"caf\u00E9"), "caf\xC3\xA9");
    EXPECT_EQ(detail::fromNativeString("/tmp/caf\xC3\xA9"), L"\\tmp\\caf\u00E9");
}

TEST(NativePathPosix, RoundTripsEveryByteString) {
    const std::string names[] = {
        "plain",
        "bad\xFF\xFE",         // bytes that are never UTF-8
        "trunc\xE2\x82",       // a cut-off sequence
        "over\xC0\xAF",        // an overlong "/"
        "sur\xED\xA0\x80",     // an encoded surrogate
        "esc\xED\xB2\x80",     // the UTF-8 form of U+DC80 itself
        "back\\slash",         // a literal backslash
        "pua\xEF\x81\x9C",     // the UTF-8 form of U+F05C itself
        "big\xF4\x90\x80\x80", // beyond U+10FFFF
        "\xF0\x9F\x98\x80 emoji",
    };
    for (const std::string& name : names) {
        const std::wstring text = detail::fromNativeString(name);
        // None of the names contains "/", so a backslash in the text would be read as a separator
        // that the name does not have.
        EXPECT_EQ(text.find(L'\\'), std::wstring::npos) << name;
        EXPECT_EQ(detail::toNativeString(text), name) << name;
    }
    EXPECT_EQ(detail::fromNativeString("bad\xFF"), L"bad\xDCFF");
    // The literal is split because a hexadecimal escape takes every hex digit that follows, and
    // "b" is one.
    EXPECT_EQ(detail::fromNativeString("a\\b"), L"a\xF05C"
                                                L"b");
}

TEST(NativePathPosix, StopsAtTheFirstNulAndReplacesImpossibleCodePoints) {
    const wchar_t withNul[] = {L'a', 0, L'b'};
    EXPECT_EQ(detail::toNativeString(std::wstring_view(withNul, 3)), "a");
    // 0x110000 is one past the last code point, U+10FFFF; the expected bytes EF BF BD are U+FFFD
    // in UTF-8.
    const wchar_t impossible[] = {static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(detail::toNativeString(impossible), "\xEF\xBF\xBD");
}

TEST(NativePathPosix, ListedNamesWorkWithEveryOperation) {
    vxtest::TempDir dir;
    const std::string odd = "odd\xFF name\\with slash";
    // The file is created from raw bytes, so the listing below has to produce text that leads back
    // to exactly this name.
    vxtest::writeNativeFile(dir.native(odd), "12345");
    const VxBuffer<VxString> listed = VxFileSystem::listFiles(dir.path(), false);
    ASSERT_EQ(listed.count(), 1u);
    const VxString& path = listed[0];
    EXPECT_TRUE(VxFileSystem::isFile(path));
    EXPECT_EQ(VxFileSystem::fileSize(path), 5);
    EXPECT_EQ(std::wstring(VxFileSystem::filename(path).view()), L"odd\xDCFF name\xF05Cwith slash");
    const VxString renamed = VxFileSystem::combine(dir.path(), L"renamed");
    EXPECT_TRUE(VxFileSystem::rename(path, renamed));
    // Renaming back must rebuild the original bytes from the text alone, which the check on the
    // native name then confirms.
    EXPECT_TRUE(VxFileSystem::rename(renamed, path));
    EXPECT_TRUE(boost::filesystem::exists(dir.native(odd)));
    EXPECT_TRUE(VxFileSystem::remove(path));
    EXPECT_FALSE(boost::filesystem::exists(dir.native(odd)));
}

#else

// Here the native form is wide text too, so even mixed separators stay as they are.
TEST(NativePathWindows, PassesWideTextThrough) {
    EXPECT_EQ(detail::toNativeString(L"C:/dir\\f.txt"), L"C:/dir\\f.txt");
    EXPECT_EQ(detail::fromNativeString(L"C:\\dir"), L"C:\\dir");
}

#endif

} // namespace
