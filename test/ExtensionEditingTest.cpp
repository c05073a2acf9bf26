// Extension editing: replaceExtension, addExtension and hasExtension on path text.
#include <VxFileSystem.h>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;

using vxtest::text;

// A row feeds both replaceExtension and addExtension: path and extension go in, and the returned
// text must equal result exactly, so separators and letter case count as well as the name.
struct Edit {
    const wchar_t* path;
    const wchar_t* extension;
    const wchar_t* result;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a row. Without it the
// parameter would appear as the raw bytes of three pointers.
void PrintTo(const Edit& row, std::ostream* out) {
    *out << '"' << static_cast<const char*>(VxString(row.path)) << "\" with \""
         << static_cast<const char*>(VxString(row.extension)) << '"';
}

// Only a dot in the last path component starts an extension: "dir.d\file" has none and gains
// ".txt", while "archive.tar.gz" loses just ".gz". A missing leading dot is supplied, an empty
// extension strips the old one, and "/" comes back as "\". For "dir\.." nothing is cut, so ".."
// plus ".bak" gives "...bak".
const Edit kReplacements[] = {
    {L"C:\\dir\\file.txt", L".bak", L"C:\\dir\\file.bak"},
    {L"C:\\dir\\file.txt", L"bak", L"C:\\dir\\file.bak"},
    {L"C:\\dir\\file.txt", L"", L"C:\\dir\\file"},
    {L"C:\\dir\\file", L".bak", L"C:\\dir\\file.bak"},
    {L"C:/dir/file.txt", L".bak", L"C:\\dir\\file.bak"},
    {L"C:\\dir\\archive.tar.gz", L".zip", L"C:\\dir\\archive.tar.zip"},
    {L"dir.d\\file", L".txt", L"dir.d\\file.txt"},
    {L".settings", L".bak", L".bak"},
    {L"C:\\dir\\", L".bak", L"C:\\dir\\.bak"},
    {L"", L"bak", L".bak"},
    {L"file.txt", L".", L"file."},
    // Further cases: forward slashes anywhere, "." and "..", a new extension with dots.
    {L"C:/dir/", L"bak", L"C:\\dir\\.bak"},
    {L"a/b.c/d", L"", L"a\\b.c\\d"},
    {L"dir\\..", L".bak", L"dir\\...bak"},
    {L"file.", L"txt", L"file.txt"},
    {L"file.txt", L"tar.gz", L"file.tar.gz"},
    {L"file.txt", L"..", L"file.."},
    {L"C:\\", L".bak", L"C:\\.bak"},
};

// Holds no state. It is kept apart from AddExtensionTest, although both take Edit rows, so that
// each table drives its own test alone.
class ReplaceExtensionTest : public ::testing::TestWithParam<Edit> {};

TEST_P(ReplaceExtensionTest, ReplacesTheLastExtension) {
    const Edit& row = GetParam();
    EXPECT_EQ(text(VxFileSystem::replaceExtension(row.path, row.extension)), row.result);
}

// The TEST_P body runs once for each row, and only because of this instantiation.
INSTANTIATE_TEST_SUITE_P(Table, ReplaceExtensionTest, ::testing::ValuesIn(kReplacements));

// The comparison is one-sided: "file.TXT" already counts as having ".txt", but "file.txt" with
// ".TXT" becomes "file.txt.TXT", because the argument is not folded. A path with no extension is
// treated as in replaceExtension, which supplies the dot and turns "/" into "\". In "file." the
// lone dot is already an extension, so ".txt" is appended whole to give "file..txt".
const Edit kAdditions[] = {
    {L"C:\\dir\\file", L".txt", L"C:\\dir\\file.txt"},
    {L"C:/dir/file", L".txt", L"C:\\dir\\file.txt"},
    {L"C:\\dir\\file.txt", L".txt", L"C:\\dir\\file.txt"},
    {L"C:\\dir\\file.TXT", L".txt", L"C:\\dir\\file.TXT"},
    {L"C:/dir/file.txt", L".txt", L"C:/dir/file.txt"},
    {L"C:\\dir\\archive.tar", L".gz", L"C:\\dir\\archive.tar.gz"},
    {L"C:/dir/archive.tar", L".gz", L"C:/dir/archive.tar.gz"},
    {L"C:\\dir\\file", L"", L"C:\\dir\\file"},
    {L"C:\\dir\\file.txt", L"", L"C:\\dir\\file.txt"},
    {L"C:\\dir\\", L".txt", L"C:\\dir\\.txt"},
    {L"", L".txt", L".txt"},
    {L".settings", L".settings", L".settings"},
    {L"file.", L".txt", L"file..txt"},
    // An argument without its dot or with capitals is used exactly as passed.
    {L"file.txt", L"txt", L"file.txttxt"},
    {L"file.txt", L".TXT", L"file.txt.TXT"},
    {L"file", L"txt", L"file.txt"},
    {L"C:/dir/file", L"TXT", L"C:\\dir\\file.TXT"},
    // Forward slashes stay whenever the path already has an extension.
    {L"C:/dir/file.TXT", L".txt", L"C:/dir/file.TXT"},
    {L"C:/dir/file.txt", L"", L"C:/dir/file.txt"},
    {L"C:/dir/", L".txt", L"C:\\dir\\.txt"},
};

class AddExtensionTest : public ::testing::TestWithParam<Edit> {};

TEST_P(AddExtensionTest, AddsTheExtensionUnlessPresent) {
    const Edit& row = GetParam();
    EXPECT_EQ(text(VxFileSystem::addExtension(row.path, row.extension)), row.result);
}

INSTANTIATE_TEST_SUITE_P(Table, AddExtensionTest, ::testing::ValuesIn(kAdditions));

struct Query {
    const wchar_t* path;
    const wchar_t* extension;
    bool has;
};

void PrintTo(const Query& row, std::ostream* out) {
    *out << '"' << static_cast<const char*>(VxString(row.path)) << "\" with \""
         << static_cast<const char*>(VxString(row.extension)) << '"';
}

// Here both sides are folded, so ".TXT" matches ".txt" in either direction, unlike addExtension.
// An empty extension asks whether the path has none, which holds for a trailing separator, "." and
// "..". Only the last extension is compared, so "archive.tar.gz" does not have ".tar.gz".
const Query kQueries[] = {
    {L"C:\\dir\\file.TXT", L".txt", true},
    {L"C:\\dir\\file.txt", L".TXT", true},
    {L"C:\\dir\\file.txt", L"txt", false},
    {L"archive.tar.gz", L".gz", true},
    {L"archive.tar.gz", L".tar.gz", false},
    {L".settings", L".settings", true},
    {L"C:\\dir\\file", L"", true},
    {L"C:\\dir\\", L"", true},
    {L"C:\\dir\\file.txt", L"", false},
    {L"file.", L".", true},
    // Further cases: mixed case on both sides, forward slashes, "." and "..", no dot added.
    {L"C:/Dir/Photo.JpG", L".jPg", true},
    {L"C:/dir/", L"", true},
    {L"dir\\..", L"", true},
    {L".", L"", true},
    {L"file", L"file", false},
    {L"file.txt", L".txt ", false},
};

class HasExtensionTest : public ::testing::TestWithParam<Query> {};

TEST_P(HasExtensionTest, ComparesIgnoringCase) {
    const Query& row = GetParam();
    EXPECT_EQ(VxFileSystem::hasExtension(row.path, row.extension), row.has);
}

INSTANTIATE_TEST_SUITE_P(Table, HasExtensionTest, ::testing::ValuesIn(kQueries));

TEST(ExtensionEditing, ReplacingWithOrWithoutTheDotIsTheSame) {
    // The paths cover an ordinary extension, no extension, a name that is all extension, a
    // trailing separator and empty text.
    for (const wchar_t* path : {L"C:\\dir\\file.txt", L"file", L".settings", L"a/b/", L""}) {
        EXPECT_EQ(VxFileSystem::replaceExtension(path, L".bak"),
                  VxFileSystem::replaceExtension(path, L"bak"))
            << static_cast<const char*>(VxString(path));
    }
}

TEST(ExtensionEditing, AddingToAPathWithoutExtensionIsReplacing) {
    // None of these paths has an extension, including the bare drive and the share root, so
    // addExtension has nothing to compare and must agree with replaceExtension even for an empty
    // argument.
    for (const wchar_t* path : {L"C:/dir/file", L"dir\\", L"", L"C:", L"\\\\server\\share"}) {
        for (const wchar_t* extension : {L".gz", L"gz", L""}) {
            EXPECT_EQ(VxFileSystem::addExtension(path, extension),
                      VxFileSystem::replaceExtension(path, extension))
                << static_cast<const char*>(VxString(path)) << " + "
                << static_cast<const char*>(VxString(extension));
        }
    }
}

TEST(ExtensionEditing, ReadsOnlyUpToTheFirstNul) {
    const wchar_t rawPath[] = L"C:\\dir\\a.txt\0.bin";
    // The length is passed because a bare pointer could not show where the text ends past the NUL.
    // The array has 18 elements, so 17 characters go in: 12 before the NUL, the NUL itself and
    // ".bin".
    const VxString path(rawPath, sizeof rawPath / sizeof rawPath[0] - 1);
    const wchar_t rawExtension[] = L".txt\0.bin";
    const VxString extension(rawExtension, sizeof rawExtension / sizeof rawExtension[0] - 1);
    // If the text after the NUL counted, ".bin" would be the last extension and ".txt" would
    // survive the replacement.
    EXPECT_EQ(text(VxFileSystem::replaceExtension(path, L".md")), L"C:\\dir\\a.md");
    EXPECT_EQ(text(VxFileSystem::addExtension(path, extension)), L"C:\\dir\\a.txt");
    EXPECT_EQ(text(VxFileSystem::addExtension(path, L".gz")), L"C:\\dir\\a.txt.gz");
    EXPECT_TRUE(VxFileSystem::hasExtension(path, extension));
}

TEST(ExtensionEditing, LetterCaseFoldsAsTheCLocaleFoldsIt) {
    const vxtest::ScopedFoldingLocale folding;
    // The accented comparisons need a locale that folds such letters, so a machine without one
    // skips the test instead of failing it.
    if (!folding.active())
        GTEST_SKIP() << "no " << folding.name() << " locale on this machine";
    EXPECT_TRUE(VxFileSystem::hasExtension(L"r\u00E9sum\u00E9.\u00C9T\u00C9", L".\u00E9T\u00E9"));
    EXPECT_EQ(text(VxFileSystem::addExtension(L"notes.\u00C9T\u00C9", L".\u00E9t\u00E9")),
              L"notes.\u00C9T\u00C9");
    // Changing the locale between calls shows that folding follows the current LC_CTYPE. The "C"
    // locale folds ASCII letters only, so the accented capitals no longer match their small forms.
    std::setlocale(LC_CTYPE, "C");
    EXPECT_FALSE(VxFileSystem::hasExtension(L"r\u00E9sum\u00E9.\u00C9T\u00C9", L".\u00E9t\u00E9"));
}

} // namespace
