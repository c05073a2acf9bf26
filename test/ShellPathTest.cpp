// Our versions of the Windows shell path functions, case by case against the answers the
// Windows documentation gives. Each row names where its expected answer comes from:
//   [Combine]      PathCombineW reference page (learn.microsoft.com, shlwapi.h)
//   [Canonicalize] PathCanonicalizeW reference page
//   [Append]       PathAppendW reference page
//   [Relative]     PathRelativePathToW reference page
//   [CchCombine]   PathCchCombine / PathCchCombineEx reference pages (pathcch.h), which
//                  describe the same combination in more detail
//   [CchCanon]     PathCchCanonicalizeEx reference page
//   [IsRoot]       PathIsRootW / PathCchIsRoot reference pages
//   [Naming]       "Naming Files, Paths, and Namespaces" (Win32 file I/O documentation)
// "example" is an input and output printed on the page, "rule" a sentence of the page, and
// "derived" an answer that follows from the rules named (or, where the pages say nothing, the
// choice documented in ShellPath.h).
#include "internal/ShellPath.h"

#include <gtest/gtest.h>

#include <clocale>

#include <string>

namespace {

namespace shellpath = Tavrin::Voxmere::Foundation::detail::shellpath;
using shellpath::kFileAttributeDirectory;
using shellpath::kFileAttributeNormal;
using shellpath::PathBuffer;

constexpr std::uint32_t D = kFileAttributeDirectory;
constexpr std::uint32_t N = kFileAttributeNormal;

/// A view of `text`, or a null view for nullptr (a NULL argument).
std::wstring_view arg(const wchar_t* text) {
    return text ? std::wstring_view(text) : std::wstring_view();
}

/// The result as text, or "<failed>" when the function returned false (the buffer must then
/// hold the empty text).
std::wstring outcome(bool ok, const PathBuffer& out) {
    if (!ok)
        return out[0] == L'\0' ? L"<failed>" : L"<failed, buffer not empty>";
    return std::wstring(out);
}

std::wstring expected(const wchar_t* text) {
    return text ? std::wstring(text) : L"<failed>";
}

/// A buffer full of garbage, so that a result must really be written and terminated.
void scribble(PathBuffer& out) {
    for (wchar_t& c : out)
        c = L'#';
}

// --- PathCanonicalizeW ------------------------------------------------------------------

struct CanonicalizeCase {
    const wchar_t* path;
    const wchar_t* result; ///< nullptr: fails
    const char* source;
};

const CanonicalizeCase kCanonicalizeCases[] = {
    {L"A:\\name_1\\.\\name_2\\..\\name_3", L"A:\\name_1\\name_3", "[Canonicalize] example"},
    {L"A:\\name_1\\..\\name_2\\.\\name_3", L"A:\\name_2\\name_3", "[Canonicalize] example"},
    {L"A:\\name_1\\name_2\\.\\name_3\\..\\name_4", L"A:\\name_1\\name_2\\name_4",
     "[Canonicalize] example"},
    {L"A:\\name_1\\.\\name_2\\.\\name_3\\..\\name_4\\..", L"A:\\name_1\\name_2",
     "[Canonicalize] example"},
    {L"C:\\..", L"C:\\", "[Canonicalize] example"},
    {L"C:\\a\\..\\..\\..", L"C:\\", "[Canonicalize] rule: the root segment cannot be removed"},
    {L"..", L"\\", "[Canonicalize] rule: more \"..\" than segments leaves just the root \"\\\""},
    {L"a\\..\\..", L"\\", "[Canonicalize] rule: more \"..\" than segments"},
    {L"", L"\\", "[CchCanon] rule: an empty path gives a single backslash"},
    {L"a\\..", L"\\", "[CchCanon] rule: a path that becomes empty gives a single backslash"},
    {L".", L"\\", "[CchCanon] rule: a path that becomes empty gives a single backslash"},
    {L"..\\path1\\path2\\path3", L"\\path1\\path2\\path3",
     "[Append] rule: leading ..\\ periods are stripped (its example's output)"},
    {L".\\path1\\path2", L"\\path1\\path2", "[Append] rule: leading .\\ periods are stripped"},
    {L"\\a\\..\\..\\b", L"\\b", "derived from [Canonicalize] rule: root cannot be removed"},
    {L"a\\b\\..\\c", L"a\\c", "derived from [Canonicalize] rule for \"..\""},
    {L"C:\\a\\.\\b\\.", L"C:\\a\\b", "derived from [Canonicalize] rule for \".\""},
    {L"C:\\a\\", L"C:\\a\\", "[Combine] rule: a trailing backslash is maintained"},
    {L"C:\\a\\b\\..\\", L"C:\\a\\", "derived from [Canonicalize] rule and [Combine] rule"},
    {L"C:", L"C:\\", "[CchCanon] rule: a root drive x: gets a backslash"},
    {L"C:a\\..\\b", L"C:b", "derived from [Canonicalize] rule for \"..\""},
    {L"\\\\server\\share\\a\\..\\..", L"\\\\server\\share\\",
     "derived from [Canonicalize] rule: the root (\\\\server\\share, [IsRoot]) stays"},
    {L"\\\\server\\share", L"\\\\server\\share", "derived: a root alone is already canonical"},
    {L"C:\\a\\\\b", L"C:\\a\\\\b", "derived: only \".\" and \"..\" elements are navigation"},
    {L"C:\\a\\...\\b", L"C:\\a\\...\\b", "derived: only \".\" and \"..\" are navigation"},
    {L"C:/a/../b", L"C:/a/../b",
     "derived: only \"\\\" separates ([CchCanon] rule: forward slashes are not converted)"},
    {nullptr, nullptr, "derived: a NULL path gives no result"},
    {L"D:a\\..\\", L"D:\\", "derived: the same folder as D:, which gives D:\\ ([CchCanon])"},
    {L"D:\\\\a", L"D:\\a", "derived: an empty element after the root names nothing"},
    {L"x\\..\\Z:", L".\\Z:",
     "derived: Z: stays an element of a relative path; Z: alone would name the drive ([Naming])"},
    {L".\\Z:\\a", L".\\Z:\\a", "derived: the same, already in canonical form"},
    {L"C:.\\Z:", L"C:\\Z:", "derived: below a drive, Z: cannot be read as one"},
};

void PrintTo(const CanonicalizeCase& row, std::ostream* out) {
    *out << static_cast<const char*>(row.source);
}

class PathCanonicalizeTest : public ::testing::TestWithParam<CanonicalizeCase> {};

TEST_P(PathCanonicalizeTest, GivesTheDocumentedAnswer) {
    const CanonicalizeCase& row = GetParam();
    PathBuffer out;
    scribble(out);
    const bool ok = shellpath::pathCanonicalize(out, arg(row.path));
    EXPECT_EQ(outcome(ok, out), expected(row.result)) << row.source;
}

INSTANTIATE_TEST_SUITE_P(Table, PathCanonicalizeTest, ::testing::ValuesIn(kCanonicalizeCases));

/// Every result is its own canonical form: canonicalising it again changes nothing, and so
/// does joining it onto an empty directory (canonical(canonical(p, b), "") == canonical(p, b)).
TEST(ShellPathFixedPoints, ResultsAreTheirOwnCanonicalForm) {
    const wchar_t* const roots[] = {L"", L"", L"C:", L"c:\\", L"\\", L"\\\\srv\\share", L"\\\\srv"};
    const wchar_t* const pieces[] = {L"a",  L"B",   L".",   L"..",    L"",
                                     L"Z:", L"z:x", L"...", L"\u00E9"};
    constexpr std::size_t kPieces = sizeof pieces / sizeof pieces[0];
    std::size_t checked = 0;
    for (const wchar_t* root : roots) {
        // Every sequence of up to four pieces, each after a "\" (none before the first one
        // when the root is empty or a bare drive).
        for (std::size_t count = 0; count <= 4; ++count) {
            std::size_t combinations = 1;
            for (std::size_t i = 0; i < count; ++i)
                combinations *= kPieces;
            for (std::size_t n = 0; n < combinations; ++n) {
                std::wstring path = root;
                std::size_t rest = n;
                for (std::size_t i = 0; i < count; ++i, rest /= kPieces) {
                    if (i > 0 || (!path.empty() && path.back() != L'\\' && path.back() != L':'))
                        path += L'\\';
                    path += pieces[rest % kPieces];
                }
                PathBuffer once;
                if (!shellpath::pathCanonicalize(once, path))
                    continue;
                PathBuffer twice;
                ASSERT_TRUE(shellpath::pathCanonicalize(twice, once));
                EXPECT_EQ(std::wstring(twice), std::wstring(once)) << "from " << path;
                PathBuffer joined;
                ASSERT_TRUE(shellpath::pathCombine(joined, once, L""));
                EXPECT_EQ(std::wstring(joined), std::wstring(once));
                ASSERT_TRUE(shellpath::pathCombine(joined, L"", once));
                EXPECT_EQ(std::wstring(joined), std::wstring(once));
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 10000u);
}

// --- PathCombineW -----------------------------------------------------------------------

struct CombineCase {
    const wchar_t* dir;
    const wchar_t* file;
    const wchar_t* result; ///< nullptr: fails
    const char* source;
};

const CombineCase kCombineCases[] = {
    {L"C:", L"One\\Two\\Three", L"C:\\One\\Two\\Three", "[Combine] example"},
    {L"C:\\dir\\", L"", L"C:\\dir\\", "[Combine] rule: a trailing backslash is maintained"},
    {L"C:\\dir\\", nullptr, L"C:\\dir\\", "[Combine] rule: pszFile can be NULL"},
    {nullptr, L"C:\\dir\\f.txt", L"C:\\dir\\f.txt", "[Combine] rule: pszDir can be NULL"},
    {nullptr, nullptr, nullptr, "[Combine] rule: they cannot both be NULL"},
    {L"", L"", L"\\", "[CchCombine] rule: both empty gives a single backslash"},
    {L"name_1\\name_2", L"name_3", L"name_1\\name_2\\name_3", "[Append] example"},
    {L"..\\path1\\path2", L"path3", L"\\path1\\path2\\path3", "[Append] remark's example"},
    {L"C:\\dir", L"file.txt", L"C:\\dir\\file.txt", "[Append] rule: a backslash is inserted"},
    {L"C:\\dir\\", L"file.txt", L"C:\\dir\\file.txt", "[Append] rule: unless already present"},
    {L"C:\\dir\\sub", L"\\file.txt", L"C:\\file.txt",
     "[CchCombine] rule: a file part with a single backslash joins only the root"},
    {L"\\\\server\\share\\dir", L"\\file.txt", L"\\\\server\\share\\file.txt",
     "[CchCombine] rule: single backslash joins only the root ([IsRoot]: \\\\server\\share)"},
    {L"dir\\sub", L"\\file.txt", nullptr,
     "derived from [CchCombine]: dir has no root to join the file part under; refused"},
    {L"", L"\\file.txt", L"\\file.txt", "derived: an empty directory adds nothing"},
    {L"\\dir", L"\\file.txt", L"\\file.txt", "[CchCombine] rule: the root of \\dir is \\"},
    {L"C:\\dir", L"D:\\other\\f.txt", L"D:\\other\\f.txt",
     "[CchCombine] rule: a fully qualified file part is copied as it is"},
    {L"C:\\dir", L"\\\\server\\share\\f", L"\\\\server\\share\\f",
     "[CchCombine] rule: fully qualified ([Naming]: UNC names start with two backslashes)"},
    {L"C:\\dir", L"D:f.txt", L"D:f.txt", "derived: a file part on another drive replaces dir"},
    {L"C:\\base\\dir", L"..\\x", L"C:\\base\\x",
     "[Combine] description: relative path elements are resolved ([Canonicalize] rule)"},
    {L"C:\\base", L"..\\..\\..\\x", L"C:\\x", "[Canonicalize] rule: root cannot be removed"},
    {L"C:\\base", L".\\x", L"C:\\base\\x", "[Canonicalize] rule for \".\""},
    {L"C:\\dir", L"..", L"C:\\", "[Canonicalize] rules"},
    {L"C:\\dir", L".", L"C:\\dir", "[Canonicalize] rules"},
    {L"\\\\server\\share", L"x", L"\\\\server\\share\\x", "[Append] rule: a backslash is inserted"},
    {L"", L"file.txt", L"file.txt", "derived: an empty directory adds nothing"},
    {L"dir", L"", L"dir", "derived: an empty file part adds nothing"},
    {L"C:\\a", L"b\\", L"C:\\a\\b\\", "derived from [Combine] rule on trailing backslashes"},
};

void PrintTo(const CombineCase& row, std::ostream* out) {
    *out << static_cast<const char*>(row.source);
}

class PathCombineTest : public ::testing::TestWithParam<CombineCase> {};

TEST_P(PathCombineTest, GivesTheDocumentedAnswer) {
    const CombineCase& row = GetParam();
    PathBuffer out;
    scribble(out);
    const bool ok = shellpath::pathCombine(out, arg(row.dir), arg(row.file));
    EXPECT_EQ(outcome(ok, out), expected(row.result)) << row.source;
}

INSTANTIATE_TEST_SUITE_P(Table, PathCombineTest, ::testing::ValuesIn(kCombineCases));

// --- PathRelativePathToW ----------------------------------------------------------------

struct RelativeCase {
    const wchar_t* from;
    std::uint32_t fromAttributes;
    const wchar_t* to;
    std::uint32_t toAttributes;
    const wchar_t* result; ///< nullptr: fails
    const char* source;
};

const RelativeCase kRelativeCases[] = {
    {L"c:\\a\\b\\path", D, L"c:\\a\\x\\y\\file", N, L"..\\..\\x\\y\\file", "[Relative] example"},
    {L"c:\\FolderA\\FolderB\\FolderC", D, L"c:\\FolderA\\FolderD\\FolderE", N,
     L"..\\..\\FolderD\\FolderE", "[Relative] remarks' example"},
    {L"\\FolderA\\FolderB\\FolderC", D, L"\\FolderA\\FolderD\\FolderE", N,
     L"..\\..\\FolderD\\FolderE", "[Relative] remarks: the same result without the drive"},
    {L"c:\\FolderA\\FolderB", D, L"a:\\FolderA\\FolderD", N, nullptr,
     "[Relative] remarks: no common prefix, the function fails"},
    {L"\\FolderA\\FolderB", D, L"\\FolderC\\FolderD", N, nullptr,
     "[Relative] remarks: \"\\\" is not a prefix, the function fails"},
    {L"C:\\a\\b.txt", N, L"C:\\a\\c.txt", N, L".\\c.txt",
     "[Relative] rule: without FILE_ATTRIBUTE_DIRECTORY pszFrom is a file"},
    {L"C:\\a", D, L"C:\\a\\f.txt", N, L".\\f.txt", "derived from [Relative] rules"},
    {L"C:\\a", N, L"C:\\b\\f.txt", N, L".\\b\\f.txt", "derived: the file C:\\a is in C:\\"},
    {L"C:\\a\\b", D | 0x01, L"C:\\a\\x", N, L"..\\x",
     "[Relative] rule: attributes that contain FILE_ATTRIBUTE_DIRECTORY (read-only too)"},
    {L"C:\\a", D, L"C:\\b", N, L"..\\b", "derived: C:\\ is a prefix (PathCommonPrefix page)"},
    {L"C:\\a\\b\\c", D, L"C:\\", N, L"..\\..\\..", "derived: C:\\ is a prefix"},
    {L"C:\\A\\B", D, L"c:\\a\\b\\F.txt", N, L".\\F.txt",
     "[Naming] rule: names and drive letters ignore case; the tail keeps pszTo's"},
    {L"\\\\server\\share\\a", D, L"\\\\server\\share\\b\\f", N, L"..\\b\\f",
     "derived: \\\\server\\share is a root ([IsRoot]) and so a prefix"},
    {L"\\\\server\\share", D, L"\\\\server\\share\\f", N, L".\\f",
     "derived: \\\\server\\share is a root ([IsRoot])"},
    {L"\\\\server1\\share\\a", D, L"\\\\server2\\share\\a", N, nullptr,
     "derived: different UNC roots share no prefix"},
    {L"\\\\server\\one\\a", D, L"\\\\server\\two\\a", N, nullptr,
     "derived: different UNC shares share no prefix ([IsRoot]: \\\\server\\ is no root)"},
    {L"a\\b", D, L"a\\c\\f", N, L"..\\c\\f",
     "[Relative] remarks: the paths do not have to be fully qualified"},
    {L"a\\b", D, L"c\\d", N, nullptr, "[Relative] remarks: a common prefix is needed"},
    {L"C:\\a", D, L"a\\b", N, nullptr, "derived: a rooted and a relative path share no prefix"},
    {L"C:a", D, L"C:b", N, nullptr, "derived: C: alone is no root ([IsRoot]: c: is FALSE)"},
    {L"C:\\a\\b", D, L"C:\\a\\b", N, L"..\\b", "derived: pszTo is a file, its folder compared"},
    {L"C:\\a\\b", D, L"C:\\a\\b", D, L".", "derived: a folder relative to itself"},
    {L"C:\\a", D, L"C:\\a/f", N, L"..\\a/f", "derived: only \"\\\" separates elements"},
    {nullptr, D, L"C:\\a", N, nullptr, "derived: a NULL path has no relative path"},
};

void PrintTo(const RelativeCase& row, std::ostream* out) {
    *out << static_cast<const char*>(row.source);
}

class PathRelativePathToTest : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(PathRelativePathToTest, GivesTheDocumentedAnswer) {
    const RelativeCase& row = GetParam();
    PathBuffer out;
    scribble(out);
    const bool ok = shellpath::pathRelativePathTo(out, arg(row.from), row.fromAttributes,
                                                  arg(row.to), row.toAttributes);
    EXPECT_EQ(outcome(ok, out), expected(row.result)) << row.source;
}

INSTANTIATE_TEST_SUITE_P(Table, PathRelativePathToTest, ::testing::ValuesIn(kRelativeCases));

// --- MAX_PATH limits ----------------------------------------------------------------------
// Every buffer holds MAX_PATH (260) characters including the NUL ([Combine], [Relative] and
// [Canonicalize] rules), and every input is "of maximum length MAX_PATH": a text that would
// not fit such a buffer fails, derived from those rules.

std::wstring repeated(const wchar_t* piece, std::size_t count) {
    std::wstring text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

/// "C:\" followed by name characters up to `size` characters in all.
std::wstring longFolder(std::size_t size) {
    return L"C:\\" + std::wstring(size - 3, L'd');
}

TEST(ShellPathLimits, CombineFitsExactly259Characters) {
    PathBuffer out;
    const std::wstring dir = longFolder(200);
    const std::wstring fits(58, L'f'); // 200 + "\" + 58 = 259
    ASSERT_TRUE(shellpath::pathCombine(out, dir, fits));
    EXPECT_EQ(std::wstring(out), dir + L"\\" + fits);

    scribble(out);
    EXPECT_FALSE(shellpath::pathCombine(out, dir, fits + L"f")); // 260
    EXPECT_EQ(out[0], L'\0');
}

TEST(ShellPathLimits, CombineFailsWhenTheJoinedTextIsTooLongBeforeResolving) {
    // The joined text is canonicalised in a MAX_PATH buffer: a join of 264 characters fails
    // even though resolving its ".." would shorten it.
    PathBuffer out;
    const std::wstring dir = longFolder(200);
    EXPECT_FALSE(shellpath::pathCombine(out, dir, L"..\\" + std::wstring(60, L'f')));
    EXPECT_TRUE(shellpath::pathCombine(out, dir, L"..\\" + std::wstring(55, L'f')));
    EXPECT_EQ(std::wstring(out), L"C:\\" + std::wstring(55, L'f'));
}

TEST(ShellPathLimits, InputsLongerThan259CharactersFail) {
    PathBuffer out;
    const std::wstring tooLong = longFolder(260);
    const std::wstring longest = longFolder(259);
    EXPECT_FALSE(shellpath::pathCombine(out, tooLong, L""));
    EXPECT_FALSE(shellpath::pathCombine(out, tooLong, L"D:\\x")); // even when not used
    EXPECT_FALSE(shellpath::pathCombine(out, L"C:\\", tooLong));
    EXPECT_FALSE(shellpath::pathCanonicalize(out, tooLong));
    ASSERT_TRUE(shellpath::pathCanonicalize(out, longest));
    EXPECT_EQ(std::wstring(out), longest);

    EXPECT_FALSE(shellpath::pathRelativePathTo(out, tooLong, D, L"C:\\x", N));
    EXPECT_FALSE(shellpath::pathRelativePathTo(out, L"C:\\x", D, tooLong, N));
    ASSERT_TRUE(shellpath::pathRelativePathTo(out, L"C:\\", D, longest, N));
    EXPECT_EQ(std::wstring(out), L".\\" + longest.substr(3));
}

TEST(ShellPathLimits, RelativeResultsLongerThan259CharactersFail) {
    PathBuffer out;
    // 86 levels give 86 ".." joined by "\" (257 characters) and "\x" (259).
    EXPECT_TRUE(shellpath::pathRelativePathTo(out, L"C:\\" + repeated(L"a\\", 86), D, L"C:\\x", N));
    EXPECT_EQ(std::wstring(out), repeated(L"..\\", 86) + L"x");
    scribble(out);
    EXPECT_FALSE(
        shellpath::pathRelativePathTo(out, L"C:\\" + repeated(L"a\\", 87), D, L"C:\\x", N));
    EXPECT_EQ(out[0], L'\0');
}

TEST(ShellPathText, ReadsUpToTheFirstNul) {
    // The functions read NUL-terminated strings: what follows a NUL is not part of the text.
    PathBuffer out;
    const std::wstring dir(L"C:\\dir\0ignored", 14);
    ASSERT_TRUE(shellpath::pathCombine(out, dir, L"f"));
    EXPECT_EQ(std::wstring(out), L"C:\\dir\\f");
}

} // namespace

namespace {

#if !defined(_WIN32) // on Windows the library calls the shell itself
// PathRelativePathToW: "compares the paths ignoring case" — the shell folds every letter,
// not only ASCII, whatever C locale the process has set.
TEST(ShellPathCase, NonAsciiNamesCompareIgnoringCaseInTheCLocale) {
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    PathBuffer out{};
    const bool ok =
        shellpath::pathRelativePathTo(out, L"C:\\\u00C9t\u00E9\\a", kFileAttributeDirectory,
                                      L"C:\\\u00E9T\u00C9\\b\\f.txt", kFileAttributeNormal);
    std::setlocale(LC_CTYPE, previous.c_str());
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::wstring(out), L"..\\b\\f.txt");
}
#endif

} // namespace
