// Path resolution: canonical and makeRelative (the shell's path services; the expected answers
// are those of Windows on every host) and equivalent on a real folder.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;
namespace bfs = boost::filesystem;

using vxtest::text;

std::string narrow(const wchar_t* s) {
    return static_cast<const char*>(VxString(s));
}

/// Whether the shell's functions are Wine's versions of them (the Windows build under Wine).
bool underWine() {
#if defined(_WIN32)
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

struct Canonical {
    const wchar_t* path;
    const wchar_t* base;
    const wchar_t* result;
    /// Where Wine's PathCombineW does not give Windows' answer: Wine's (DifferentialTest
    /// names each such rule and its reason).
    const wchar_t* wine = nullptr;
};

void PrintTo(const Canonical& row, std::ostream* out) {
    *out << '"' << narrow(row.path) << "\" on \"" << narrow(row.base) << '"';
}

const Canonical kCanonicals[] = {
    {L"sub\\file.txt", L"C:\\base", L"C:\\base\\sub\\file.txt"}, // the base comes second
    {L"sub/file.txt", L"C:/base/", L"C:\\base\\sub\\file.txt"},  // "/" reaches it as "\"
    {L"..\\x", L"C:\\base\\dir", L"C:\\base\\x"},
    {L".\\a\\..\\b", L"C:\\base", L"C:\\base\\b"},
    {L"..\\..\\..", L"C:\\base", L"C:\\"},
    {L"\\file.txt", L"C:\\base\\dir", L"C:\\file.txt"},
    {L"D:\\other\\f.txt", L"C:\\base", L"D:\\other\\f.txt"},
    {L"x", L"\\\\server\\share", L"\\\\server\\share\\x"},
    {L"One\\Two\\Three", L"C:", L"C:\\One\\Two\\Three"},
    {L"", L"C:\\base\\", L"C:\\base\\"},
    {L"file.txt", L"", L"file.txt"},
    {L"", L"", L"\\"},
    {L"\\x", L"dir", L"", L"x"},            // no root under which "\x" could go: refused
    {L"/x", L"dir", L"", L"x"},             // "/" is a separator before the shell sees the text
    {L"\\x", L"", L"\\x"},                  // nothing to join onto
    {L"", L"D:a\\..\\", L"D:\\", L"\\"},    // as canonical("", "D:") gives
    {L"x\\..\\Z:", L"", L".\\Z:", L"\\Z:"}, // Z: stays an element, never the drive
    {L"x/../Z:", L"C:\\b", L"C:\\b\\Z:"},
};

class CanonicalTest : public ::testing::TestWithParam<Canonical> {};

TEST_P(CanonicalTest, JoinsOntoTheBaseAndResolves) {
    const Canonical& row = GetParam();
    const wchar_t* expected = row.wine && underWine() ? row.wine : row.result;
    EXPECT_EQ(text(VxFileSystem::canonical(row.path, row.base)), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CanonicalTest, ::testing::ValuesIn(kCanonicals));

struct Relative {
    const wchar_t* from;
    const wchar_t* to;
    bool fromIsFile;
    const wchar_t* result;
};

void PrintTo(const Relative& row, std::ostream* out) {
    *out << '"' << narrow(row.to) << "\" from \"" << narrow(row.from) << '"'
         << (row.fromIsFile ? " (a file)" : " (a folder)");
}

const Relative kRelatives[] = {
    {L"C:\\a\\b\\path", L"C:\\a\\x\\y\\file", false, L"..\\..\\x\\y\\file"},
    {L"C:\\a\\b\\path", L"C:\\a\\x\\y\\file", true, L"..\\x\\y\\file"}, // from the file's folder
    {L"C:/a/b", L"C:/a/b/c.txt", false, L".\\c.txt"},
    {L"C:\\a\\b.txt", L"C:\\a\\c.txt", true, L".\\c.txt"},
    {L"C:\\a\\b", L"C:\\a\\b", false, L"..\\b"}, // the target is always a file
    {L"c:\\DATA\\in", L"C:\\data\\out\\f", false, L"..\\out\\f"},
    {L"\\\\server\\share\\a", L"\\\\server\\share\\b\\f", false, L"..\\b\\f"},
    {L"/home/user/src", L"/home/user/doc/readme", false, L"..\\doc\\readme"},
    {L"C:\\a\\b", L"D:\\a\\b", false, L""}, // no common prefix: different drives
    {L"\\FolderA\\FolderB", L"\\FolderC\\FolderD", false, L""},
    {L"C:\\a", L"relative\\f", false, L""},
};

class MakeRelativeTest : public ::testing::TestWithParam<Relative> {};

TEST_P(MakeRelativeTest, ExpressesTheTargetFromTheStart) {
    const Relative& row = GetParam();
    EXPECT_EQ(text(VxFileSystem::makeRelative(row.from, row.to, row.fromIsFile)), row.result);
}

INSTANTIATE_TEST_SUITE_P(Table, MakeRelativeTest, ::testing::ValuesIn(kRelatives));

TEST(PathResolution, ResultsHaveAtMost259Characters) {
    const std::wstring base = L"C:\\" + std::wstring(196, L'b'); // 199 characters
    const std::wstring fits(59, L'f');                           // 199 + "\" + 59 = 259
    EXPECT_EQ(text(VxFileSystem::canonical(VxString(fits), VxString(base))), base + L"\\" + fits);
    EXPECT_EQ(text(VxFileSystem::canonical(VxString(fits + L"f"), VxString(base))), L"");

    // 86 levels up and "\x" make 259 characters; one level more does not fit.
    std::wstring deep = L"C:";
    for (int level = 0; level < 86; ++level)
        deep += L"\\a";
    std::wstring relative;
    for (int level = 0; level < 86; ++level)
        relative += L"..\\";
    EXPECT_EQ(text(VxFileSystem::makeRelative(VxString(deep), L"C:\\x", false)), relative + L"x");
    EXPECT_EQ(text(VxFileSystem::makeRelative(VxString(deep + L"\\a"), L"C:\\x", false)), L"");
}

/// "C:" and `levels` elements "\a".
std::wstring levelsBelowC(int levels) {
    std::wstring path = L"C:";
    for (int level = 0; level < levels; ++level)
        path += L"\\a";
    return path;
}

// The shell writes one "..\" for each element of the start that it climbs out of: with 85
// elements and more the answer cannot fit, and the empty text comes back, never an overrun.
TEST(PathResolution, MakeRelativeOutOfDeepFoldersFitsOrIsEmpty) {
    struct Row {
        int levels;
        bool fromIsFile;
    };
    const Row rows[] = {{83, false}, {84, false}, {85, false},  {86, true},   {87, true},
                        {90, false}, {90, true},  {100, false}, {120, false}, {120, true}};
    for (const Row& row : rows) {
        const std::wstring from = levelsBelowC(row.levels);
        const int up = row.fromIsFile ? row.levels - 1 : row.levels;
        std::wstring expected;
        for (int level = 0; level < up; ++level)
            expected += L"..\\";
        expected += L"b\\c.txt";
        if (expected.size() > 259)
            expected.clear();
        EXPECT_EQ(text(VxFileSystem::makeRelative(VxString(from), L"C:\\b\\c.txt", row.fromIsFile)),
                  expected)
            << row.levels << " levels, from a " << (row.fromIsFile ? "file" : "folder");
    }
}

// The room is counted in UTF-16 code units on every host: a character beyond U+FFFF takes
// two of them (one wchar_t on Windows, where wchar_t is UTF-16, one code point elsewhere).
TEST(PathResolution, LimitsCountUtf16CodeUnits) {
    auto repeated = [](const wchar_t* piece, int times) {
        std::wstring out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const wchar_t* const wide = L"\U0001F600"; // two UTF-16 code units
    // "C:\" and 128 of them: 259 units.
    const std::wstring fits = repeated(wide, 128);
    EXPECT_EQ(text(VxFileSystem::canonical(VxString(fits), L"C:\\")), L"C:\\" + fits);
    EXPECT_EQ(text(VxFileSystem::canonical(VxString(fits + wide), L"C:\\")), L"");
    // An input of 130 of them (260 units) is too long whatever the answer would be.
    const std::wstring name = repeated(wide, 130);
    EXPECT_EQ(text(VxFileSystem::canonical(VxString(name), L"")), L"");
    EXPECT_EQ(text(VxFileSystem::makeRelative(L"C:\\a", VxString(L"C:\\a\\" + name), false)), L"");
    // ".\" and 128 of them fit; 129 do not.
    const std::wstring start = L"C:\\a";
    EXPECT_EQ(text(VxFileSystem::makeRelative(
                  VxString(start), VxString(start + L"\\" + repeated(wide, 127)), false)),
              L".\\" + repeated(wide, 127));
    // 40 levels up (120 units with their separators), "x" and 69 of them: 259 units.
    const std::wstring deep = levelsBelowC(40);
    EXPECT_EQ(text(VxFileSystem::makeRelative(VxString(deep),
                                              VxString(L"C:\\x" + repeated(wide, 69)), false)),
              repeated(L"..\\", 40) + L"x" + repeated(wide, 69));
    EXPECT_EQ(text(VxFileSystem::makeRelative(VxString(deep),
                                              VxString(L"C:\\x" + repeated(wide, 70)), false)),
              L"");
}

TEST(PathResolution, ReadsOnlyUpToTheFirstNul) {
    const wchar_t raw[] = L"C:\\base\0\\ignored";
    const VxString base(raw, sizeof raw / sizeof raw[0] - 1);
    EXPECT_EQ(text(VxFileSystem::canonical(L"f.txt", base)), L"C:\\base\\f.txt");
    EXPECT_EQ(text(VxFileSystem::makeRelative(base, L"C:\\base\\f.txt", false)), L".\\f.txt");
}

TEST(Equivalent, NeedsBothPathsToExist) {
    TempDir dir;
    const VxString file = dir.file(L"f.txt", "x");
    const VxString missing = dir / L"missing.txt";
    EXPECT_FALSE(VxFileSystem::equivalent(missing, missing));
    EXPECT_FALSE(VxFileSystem::equivalent(file, missing));
    EXPECT_FALSE(VxFileSystem::equivalent(missing, file));
    EXPECT_FALSE(VxFileSystem::equivalent(VxString(), VxString()));
}

TEST(Equivalent, DifferentTextsForOneObject) {
    TempDir dir;
    const VxString file = dir.file(L"sub\\f.txt", "x");
    EXPECT_TRUE(VxFileSystem::equivalent(file, file));
    EXPECT_TRUE(VxFileSystem::equivalent(file, dir / L"sub\\.\\f.txt"));
    EXPECT_TRUE(VxFileSystem::equivalent(dir / L"sub/f.txt", file));
    EXPECT_TRUE(VxFileSystem::equivalent(dir / L"sub\\..", dir.path()));

    bfs::create_hard_link(dir.native("sub/f.txt"), dir.native("hard.txt"));
    EXPECT_TRUE(VxFileSystem::equivalent(file, dir / L"hard.txt"));

    // Letter case: the same object exactly where the file system ignores case.
    const VxString upper = dir / L"SUB\\F.TXT";
    EXPECT_EQ(VxFileSystem::equivalent(file, upper), bfs::exists(dir.native("SUB/F.TXT")));
}

TEST(Equivalent, DistinctObjectsDiffer) {
    TempDir dir;
    const VxString a = dir.file(L"a.txt", "same");
    const VxString b = dir.file(L"b.txt", "same");
    EXPECT_FALSE(VxFileSystem::equivalent(a, b));
    EXPECT_FALSE(VxFileSystem::equivalent(dir.path(), a));
}

#if !defined(_WIN32)

TEST(Equivalent, FollowsSymbolicLinks) {
    TempDir dir;
    const VxString file = dir.file(L"f.txt", "x");
    const VxString folder = dir.folder(L"sub");
    bfs::create_symlink("f.txt", dir.native("link.txt"));
    bfs::create_directory_symlink("sub", dir.native("link-dir"));
    EXPECT_TRUE(VxFileSystem::equivalent(dir / L"link.txt", file));
    EXPECT_TRUE(VxFileSystem::equivalent(folder, dir / L"link-dir"));
    bfs::create_symlink("nowhere", dir.native("dangling"));
    EXPECT_FALSE(VxFileSystem::equivalent(dir / L"dangling", dir / L"dangling"));
}

TEST(Equivalent, AnEntryThatCannotBeReachedIsNotEquivalent) {
    TempDir dir;
    const VxString file = dir.file(L"closed\\f.txt", "x");
    bfs::permissions(dir.native("closed"), bfs::perms::owner_all);
    ASSERT_TRUE(VxFileSystem::equivalent(file, file));
    const vxtest::ChildResult result = vxtest::runUnprivileged(
        [&] { return std::string(VxFileSystem::equivalent(file, file) ? "same" : "not"); });
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "not"); // the folder cannot be searched: access refused
}

#endif

} // namespace
