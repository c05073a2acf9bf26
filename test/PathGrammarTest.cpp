// Path decomposition and joining: the Windows grammar with the version-3 rules, on every host.
#include <VxFileSystem.h>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;

using vxtest::text;

// The narrow text belongs to a temporary VxString; it is copied into the result before that
// temporary goes away at the end of the statement.
std::string quoted(const wchar_t* s) {
    return std::string("\"") + static_cast<const char*>(VxString(s)) + "\"";
}

// One input with the four answers expected for it. The stem is compared with basename, and the
// extension includes its dot.
struct Decomposition {
    const wchar_t* input;
    const wchar_t* parent;
    const wchar_t* filename;
    const wchar_t* stem;
    const wchar_t* extension;
};

// In each row stem and extension together give the filename, split at its last dot:
// "archive.tar.gz" gives "archive.tar" and ".gz", while "." and ".." are never split. A trailing
// separator after an ordinary element counts as a last element ".", so "dir\" has the parent
// "dir". The parent keeps a root's separator: "COM1:\x" gives "COM1:\", but "1:\x" gives "1:",
// because a name that starts with a digit is an ordinary element and no root.
const Decomposition kDecompositions[] = {
    {L"", L"", L"", L"", L""},
    {L"C:\\dir\\file.txt", L"C:\\dir", L"file.txt", L"file", L".txt"},
    {L"C:/dir/file.txt", L"C:\\dir", L"file.txt", L"file", L".txt"},
    {L"dir\\archive.tar.gz", L"dir", L"archive.tar.gz", L"archive.tar", L".gz"},
    {L"file", L"", L"file", L"file", L""},
    {L"file.", L"", L"file.", L"file", L"."},
    {L".settings", L"", L".settings", L"", L".settings"},
    {L"dir\\.settings", L"dir", L".settings", L"", L".settings"},
    {L".", L"", L".", L".", L""},
    {L"..", L"", L"..", L"..", L""},
    {L"dir\\..", L"dir", L"..", L"..", L""},
    {L"dir\\", L"dir", L".", L".", L""},
    {L"C:\\dir\\", L"C:\\dir", L".", L".", L""},
    {L"C:\\dir\\\\file", L"C:\\dir", L"file", L"file", L""},
    {L"C:\\a.b\\c", L"C:\\a.b", L"c", L"c", L""},
    {L"C:\\file.txt", L"C:\\", L"file.txt", L"file", L".txt"},
    {L"C:\\", L"C:", L"\\", L"\\", L""},
    {L"C:/", L"C:", L"\\", L"\\", L""},
    {L"C:", L"", L"C:", L"C:", L""},
    {L"C:file.txt", L"C:", L"file.txt", L"file", L".txt"},
    {L"\\", L"", L"\\", L"\\", L""},
    {L"\\dir", L"\\", L"dir", L"dir", L""},
    {L"\\\\server", L"", L"\\\\server", L"\\\\server", L""},
    {L"\\\\server\\share", L"\\\\server\\", L"share", L"share", L""},
    {L"\\\\server\\share\\f.txt", L"\\\\server\\share", L"f.txt", L"f", L".txt"},
    {L"\\\\?\\C:\\dir\\f.txt", L"\\\\?\\C:\\dir", L"f.txt", L"f", L".txt"},
    // Further root names and separator runs.
    {L"COM1:", L"", L"COM1:", L"COM1:", L""},
    {L"COM1:\\x", L"COM1:\\", L"x", L"x", L""},
    {L"ab$9:rest", L"ab$9:", L"rest", L"rest", L""},
    {L"1:\\x", L"1:", L"x", L"x", L""},
    {L"\\\\", L"", L"\\\\", L"\\\\", L""},
    {L"//", L"", L"\\\\", L"\\\\", L""},
    {L"\\\\\\x", L"\\", L"x", L"x", L""},
    {L"\\\\server\\", L"\\\\server", L"\\", L"\\", L""},
    {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server", L"share", L"share", L""},
    {L"\\\\.\\COM1", L"", L"\\\\.\\COM1", L"\\\\", L".\\COM1"},
    {L"\\??\\C:\\x.y", L"\\??\\C:\\", L"x.y", L"x", L".y"},
    {L"C:\\\\", L"C:", L"\\", L"\\", L""},
    {L"a\\\\\\b", L"a", L"b", L"b", L""},
    {L"dir\\\\", L"dir", L".", L".", L""},
    {L"...", L"", L"...", L"..", L"."},
    {L"a/b\\c.d/e.f", L"a\\b\\c.d", L"e.f", L"e", L".f"},
};

// GoogleTest finds this overload through the namespace of the row type, so it has to stay beside
// that type; failures then show the input path.
void PrintTo(const Decomposition& row, std::ostream* out) {
    *out << quoted(row.input);
}

class DecompositionTest : public ::testing::TestWithParam<Decomposition> {};

TEST_P(DecompositionTest, MatchesTheGrammar) {
    const Decomposition& row = GetParam();
    const VxString input(row.input);
    EXPECT_EQ(text(VxFileSystem::parentPath(input)), row.parent);
    EXPECT_EQ(text(VxFileSystem::filename(input)), row.filename);
    EXPECT_EQ(text(VxFileSystem::basename(input)), row.stem);
    EXPECT_EQ(text(VxFileSystem::extension(input)), row.extension);
}

INSTANTIATE_TEST_SUITE_P(Table, DecompositionTest, ::testing::ValuesIn(kDecompositions));

// The two arguments of combine, in order, and the exact text expected from them.
struct Join {
    const wchar_t* first;
    const wchar_t* second;
    const wchar_t* joined;
};

// One separator is added only where neither side has one at the seam, and none is taken away:
// "C:\dir\" and "\file.txt" keep both. Nothing is added after a bare "C:" or next to an empty
// side. The second path is appended even when it has a drive of its own, and ".." stays
// unresolved, but every "/" becomes a backslash.
const Join kJoins[] = {
    {L"C:\\dir", L"file.txt", L"C:\\dir\\file.txt"},
    {L"C:\\dir\\", L"file.txt", L"C:\\dir\\file.txt"},
    {L"C:/dir", L"sub/file.txt", L"C:\\dir\\sub\\file.txt"},
    {L"C:\\dir", L"\\file.txt", L"C:\\dir\\file.txt"},
    {L"C:\\dir\\", L"\\file.txt", L"C:\\dir\\\\file.txt"},
    {L"C:", L"file.txt", L"C:file.txt"},
    {L"\\\\server", L"share", L"\\\\server\\share"},
    {L"", L"file.txt", L"file.txt"},
    {L"C:\\dir", L"", L"C:\\dir"},
    {L"", L"", L""},
    {L"C:\\dir", L"D:\\other", L"C:\\dir\\D:\\other"},
    {L"dir", L"..\\x", L"dir\\..\\x"},
    {L"dir", L".", L"dir\\."},
    {L"C:/dir/", L"/x", L"C:\\dir\\\\x"},
    {L"", L"/abs", L"\\abs"},
    {L"a", L"C:", L"a\\C:"},
};

void PrintTo(const Join& row, std::ostream* out) {
    *out << quoted(row.first) << " + " << quoted(row.second);
}

class JoinTest : public ::testing::TestWithParam<Join> {};

TEST_P(JoinTest, AppendsExactly) {
    const Join& row = GetParam();
    EXPECT_EQ(text(VxFileSystem::combine(row.first, row.second)), row.joined);
}

INSTANTIATE_TEST_SUITE_P(Table, JoinTest, ::testing::ValuesIn(kJoins));

// Only the last element is lowercased and returned, so "Dir" does not appear in the results.
// "C:/Dir/" ends in a separator, which makes its last element "." and leaves no extension.
TEST(PathText, LowercasesStemAndExtension) {
    EXPECT_EQ(text(VxFileSystem::lowercaseBasename(L"C:\\Dir\\Photo.JPG")), L"photo");
    EXPECT_EQ(text(VxFileSystem::lowercaseExtension(L"C:\\Dir\\Photo.JPG")), L".jpg");
    EXPECT_EQ(text(VxFileSystem::lowercaseExtension(L"C:/Dir/")), L"");
}

TEST(PathText, LowercasingFollowsTheCLocaleOneUnitAtATime) {
    // The object stays in scope for the whole test. The expectations below need a locale that maps
    // U+00C9 to U+00E9, so without one the test is skipped rather than failed.
    const vxtest::ScopedFoldingLocale folding;
    if (!folding.active())
        GTEST_SKIP() << "no " << folding.name() << " locale on this machine";
    EXPECT_EQ(text(VxFileSystem::lowercaseBasename(L"\u00C9T\u00C9.TXT")), L"\u00E9t\u00E9");
    // Characters beyond U+FFFF are two code units on Windows and are not folded there.
    const std::wstring deseret =
        sizeof(wchar_t) == 4 ? std::wstring(1, wchar_t(0x10400)) : std::wstring(L"\xD801\xDC00");
    // U+10400 does have a lowercase form, U+10428, yet the text is expected back unchanged on
    // every host, whether it is held in one wchar_t or in two.
    EXPECT_EQ(text(VxFileSystem::lowercaseBasename(VxString(deseret.c_str()))), deseret);
}

// Unlike parentPath and combine, this function leaves "/" alone.
TEST(PathText, NativePathFromWindowsPathKeepsTheText) {
    EXPECT_EQ(text(VxFileSystem::nativePathFromWindowsPath(L"C:/dir\\x")), L"C:/dir\\x");
    EXPECT_EQ(text(VxFileSystem::pathSeparator()), L"\\");
}

TEST(PathText, ReadsOnlyUpToTheFirstNul) {
    const wchar_t raw[] = L"C:\\dir\\a.txt\0\\more.bin";
    // The explicit length keeps the embedded NUL and what follows it: 12 units, the NUL and 9 more
    // make 22, and the subtracted 1 is the literal's own terminator. A scan of the full length
    // would find "more.bin" as the filename.
    const VxString withNul(raw, sizeof raw / sizeof raw[0] - 1);
    EXPECT_EQ(text(VxFileSystem::filename(withNul)), L"a.txt");
    EXPECT_EQ(text(VxFileSystem::combine(withNul, L"x")), L"C:\\dir\\a.txt\\x");
}

// Each round adds 13 units, so the loop ends after 7693 rounds with 2 + 7693 * 13 = 100011 units.
// The parent loses just the last separator and "segment.part", which leaves 99998; joining "x"
// adds a separator and one letter, which makes 100013.
TEST(PathText, HandlesVeryLongPaths) {
    std::wstring path = L"C:";
    while (path.size() < 100000)
        path += L"\\segment.part";
    const VxString input(path.c_str());
    EXPECT_EQ(text(VxFileSystem::filename(input)), L"segment.part");
    EXPECT_EQ(VxFileSystem::parentPath(input).length(), path.size() - 13);
    EXPECT_EQ(VxFileSystem::combine(input, L"x").length(), path.size() + 2);
}

TEST(PathText, SeparatorsOnlyAndLoneSurrogatesAreOrdinaryText) {
    // Exactly two separators form a root name of their own, as the table shows for "//"; a longer
    // run is a single root directory.
    EXPECT_EQ(text(VxFileSystem::filename(L"////")), L"\\");
    EXPECT_EQ(text(VxFileSystem::parentPath(L"////")), L"");
    // U+D800 is the first half of a pair without its second half. The search for the dot must
    // neither stop at it nor swallow the unit after it.
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'.', L'x', 0};
    EXPECT_EQ(text(VxFileSystem::extension(lone)), L".x");
}

} // namespace
