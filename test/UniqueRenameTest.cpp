// Free file names in a real folder.
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"
#include "support/WindowsSupport.h"

#include <VxUniqueNamer.h>

#include <gtest/gtest.h>

#include "internal/NativePath.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <clocale>
#include <string>
#include <vector>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using Tavrin::Voxmere::Foundation::VxUniqueNamer;
using vxtest::TempDir;
namespace bfs = boost::filesystem;
namespace detail = Tavrin::Voxmere::Foundation::detail;

#if defined(_WIN32)
constexpr bool kNamesIgnoreCase = true; // Windows disks resolve names ignoring letter case
#else
constexpr bool kNamesIgnoreCase = false;
#endif

using vxtest::text;

// The result is a copy, so it stays valid after `s` is gone.
std::string narrow(const VxString& s) {
    return static_cast<const char*>(s);
}

std::wstring withForwardSlashes(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    return path;
}

VxString rename(const std::wstring& path) {
    return VxFileSystem::getUniqueFileRename(VxString(path.c_str()));
}

TEST(UniqueFileRename, WorkedExample) {
    TempDir dir;
    for (const wchar_t* name :
         {L"report.txt", L"report (1).txt", L"report.csv", L"Notes.TXT", L"archive.tar.gz"})
        dir.file(name, "x");
    dir.folder(L"plan.txt");
    // Sorting keeps the comparison at the end independent of the order in which the folder is
    // listed.
    const auto before = vxtest::sorted(VxFileSystem::listFilenames(dir.path(), true));
    const std::wstring base = text(dir.path());

    struct Case {
        std::wstring path;
        std::wstring expected;
    };
    // "report" and "report (1)" are taken for .txt, so 2 is next, while "report.csv" meets only
    // one .csv file and gets 1. "summary.TXT" is free, yet comes back with backslashes and a
    // lowercase extension: an answer can differ from the wish without being numbered.
    const std::vector<Case> cases{
        {base + L"\\report.txt", base + L"\\report (2).txt"},
        {base + L"\\report.csv", base + L"\\report (1).csv"},
        {withForwardSlashes(base) + L"/summary.TXT", base + L"\\summary.txt"},
        {base + L"\\Notes.txt", base + L"\\Notes (1).txt"},
        // Notes.TXT is what notes.txt would name where names ignore case.
        {base + L"\\notes.txt", base + (kNamesIgnoreCase ? L"\\notes (1).txt" : L"\\notes.txt")},
        {base + L"\\report (1).txt", base + L"\\report (1) (1).txt"},
        // A folder holds that name: a file cannot have it.
        {base + L"\\plan.txt", base + L"\\plan (1).txt"},
        {base + L"\\archive.tar.gz", base + L"\\archive.tar (1).gz"},
        {L"report.txt", L"report.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(rename(c.path)), c.expected) << c.path;
        // A counter kept between calls would turn "report (2).txt" into "report (3).txt" here.
        EXPECT_EQ(text(rename(c.path)), c.expected) << "asked again: " << c.path;
    }
    // It only computes a name: nothing was created, renamed or removed.
    EXPECT_EQ(vxtest::sorted(VxFileSystem::listFilenames(dir.path(), true)), before);
}

TEST(UniqueFileRename, NumberingInAFolder) {
    struct Case {
        const char* what;
        std::vector<const wchar_t*> files;
        std::vector<const wchar_t*> folders;
        const wchar_t* wished;
        const wchar_t* expected;
    };
    // For "r.txt" with 1, 2, 3 and 5 on disk, the answer is 4. The name ".settings" has an empty
    // stem, so the number lands before the dot. For the second "plan.txt" case the file takes the
    // bare name and the folders take 1 and 3, whatever the case of their extension, which leaves
    // 2.
    std::vector<Case> cases{
        {"no file of that stem and extension",
         {L"other.txt", L"Report.csv"},
         {},
         L"Report.TXT",
         L"Report.txt"},
        {"an empty folder", {}, {}, L"a.b", L"a.b"},
        {"a gap is filled",
         {L"report.txt", L"report (2).txt"},
         {},
         L"report.txt",
         L"report (1).txt"},
        {"the smallest free number",
         {L"r.txt", L"r (1).txt", L"r (2).txt", L"r (3).txt", L"r (5).txt"},
         {},
         L"r.txt",
         L"r (4).txt"},
        {"numbers past 9",
         {L"r.txt", L"r (1).txt", L"r (2).txt", L"r (3).txt", L"r (4).txt", L"r (5).txt",
          L"r (6).txt", L"r (7).txt", L"r (8).txt", L"r (9).txt", L"r (10).txt"},
         {},
         L"r.txt",
         L"r (11).txt"},
        {"the extension is matched without regard to case",
         {L"photo.JPG"},
         {},
         L"photo.jpg",
         L"photo (1).jpg"},
        {"the stem is matched as the disk matches names",
         {L"Notes.TXT"},
         {},
         L"notes.txt",
         kNamesIgnoreCase ? L"notes (1).txt" : L"notes.txt"},
        {"a numbered name gets a second number",
         {L"report (1).txt"},
         {},
         L"report (1).txt",
         L"report (1) (1).txt"},
        {"only the numbered name is taken", {L"report (1).txt"}, {}, L"report.txt", L"report.txt"},
        {"a name that is all extension", {L".settings"}, {}, L".settings", L" (1).settings"},
        {"a name without extension meets its equal", {L"README"}, {}, L"README", L"README (1)"},
        {"a name without extension ignores names with one",
         {L"README.md"},
         {},
         L"README",
         L"README"},
        {"a name with extension ignores names without",
         {L"README"},
         {},
         L"README.md",
         L"README.md"},
        {"only the last extension counts",
         {L"a.tar.gz", L"a.gz"},
         {},
         L"a.tar.gz",
         L"a.tar (1).gz"},
        {"a sub-folder of that name takes it", {}, {L"plan.txt"}, L"plan.txt", L"plan (1).txt"},
        {"sub-folders take numbered names too",
         {L"plan.txt"},
         {L"plan (1).txt", L"plan (3).TXT"},
         L"plan.txt",
         L"plan (2).txt"},
        {"files in sub-folders do not count",
         {L"sub\\report.txt"},
         {},
         L"report.txt",
         L"report.txt"},
        {"spaces count", {L"a .txt", L" a.txt"}, {}, L"a.txt", L"a.txt"},
    };
    // Where names ignore case, the two spellings can name the same file, so the unnumbered answer
    // holds only for exact comparison.
    if (!kNamesIgnoreCase) {
        cases.push_back({"non-ASCII stems compare exactly",
                         {L"\u00E9t\u00E9.txt"},
                         {},
                         L"\u00C9t\u00E9.txt",
                         L"\u00C9t\u00E9.txt"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files left from another case would take names, so each case gets a new folder.
        // "sub\report.txt" lists no folder of its own and relies on the helper to create "sub".
        TempDir dir;
        for (const wchar_t* file : c.files)
            dir.file(file, "x");
        for (const wchar_t* folder : c.folders)
            dir.folder(folder);
        EXPECT_EQ(text(VxFileSystem::getUniqueFileRename(dir / c.wished)), text(dir / c.expected));
    }
}

#if !defined(_WIN32)
// "name." splits into the stem "name" and the extension ".", so the number goes before the dot.
// Plain "name" has no extension and does not compete with it.
TEST(UniqueFileRename, ANameEndingInADot) { // Windows drops a trailing dot from a new name
    TempDir dir;
    dir.file(L"name.", "x");
    EXPECT_EQ(text(VxFileSystem::getUniqueFileRename(dir / L"name.")), text(dir / L"name (1)."));
    EXPECT_EQ(text(VxFileSystem::getUniqueFileRename(dir / L"name")), text(dir / L"name"));
}

TEST(UniqueFileRename, OnACaseSensitiveDiskEverySpellingOfTheExtensionCounts) {
    TempDir dir;
    dir.file(L"x.TXT", "x");
    dir.file(L"x.Txt", "x"); // a second file here: the first one's stem is already taken
    // Both files give the stem "x", and the namer's rule counts the second as "x (1)". The wish is
    // the third "x" and gets 2, although no file "x (1).txt" exists.
    EXPECT_EQ(text(VxFileSystem::getUniqueFileRename(dir / L"x.txt")), text(dir / L"x (2).txt"));
    dir.file(L"Notes.TXT", "x");
    dir.file(L"notes.txt", "x");
    // "Notes" and "notes" are different stems here, so each is taken once and each wish gets 1,
    // not 2.
    EXPECT_EQ(text(VxFileSystem::getUniqueFileRename(dir / L"notes.txt")),
              text(dir / L"notes (1).txt"));
    EXPECT_EQ(text(VxFileSystem::getUniqueFileRename(dir / L"Notes.txt")),
              text(dir / L"Notes (1).txt"));
}
#endif

TEST(UniqueFileRename, APathWithoutFolderIgnoresTheWorkingFolder) {
    TempDir dir;
    dir.file(L"report.txt");
    dir.file(L"Report.TXT");
    // The folder holds "report.txt", so searching it would give "report (1).txt". Being declared
    // after `dir`, this guard is destroyed before the temporary folder is.
    const vxtest::ScopedWorkingFolder working(dir.native());
    EXPECT_EQ(text(rename(L"report.txt")), L"report.txt");
    EXPECT_EQ(text(rename(L"Report.TXT")), L"Report.txt");
    // The whole name counts as the extension, so its capital is lowered as well; in "Report.TXT"
    // the stem keeps its capital.
    EXPECT_EQ(text(rename(L".Settings")), L".settings");
    EXPECT_EQ(text(rename(L"")), L"");
}

TEST(UniqueFileRename, AFolderThatCannotBeListedGivesThePathRebuilt) {
    TempDir dir;
    // This file stands in the folder's place in the path "file\file" below. It also has the wished
    // name, so a search of the outer folder would show up as "file (1)".
    dir.file(L"file", "x");
    dir.file(L"missing.txt", "x"); // a file beside the missing folder does not count
    const std::wstring base = text(dir.path());
    EXPECT_EQ(text(rename(base + L"\\missing\\Report.TXT")), base + L"\\missing\\Report.txt");
    EXPECT_EQ(text(rename(withForwardSlashes(base) + L"/missing/deeper/a.B")),
              base + L"\\missing\\deeper\\a.b");
    EXPECT_EQ(text(rename(base + L"\\file\\file")), base + L"\\file\\file"); // not a folder

#if !defined(_WIN32)
    // The superuser can list a folder whatever its mode bits say, so this check needs a process
    // without those rights.
    const vxtest::ChildResult denied = vxtest::runUnprivileged([&] {
        // The wished name exists, so a listing that worked would give "secret (1).txt".
        dir.file(L"closed\\secret.txt", "x");
        // Without read permission the folder cannot be opened for listing.
        bfs::permissions(dir.native("closed"), bfs::perms::owner_write | bfs::perms::owner_exe);
        std::string result = narrow(rename(base + L"\\closed\\secret.txt"));
        // The rights come back before the child returns, so that the folder's content can be
        // removed again.
        bfs::permissions(dir.native("closed"), bfs::perms::owner_all);
        return result;
    });
    ASSERT_TRUE(denied.completed) << denied.output;
    EXPECT_EQ(denied.output, narrow(VxString((base + L"\\closed\\secret.txt").c_str())));
#endif
}

#if !defined(_WIN32)
TEST(UniqueFileRename, EveryLinkTakesItsName) {
    TempDir dir;
    // The targets live in a second folder, so only the links themselves can take names in "in".
    const TempDir elsewhere;
    elsewhere.file(L"target.txt", "x");
    elsewhere.folder(L"folder");
    dir.folder(L"in");
    bfs::create_symlink(elsewhere.native("target.txt"), dir.native("in/report.txt"));
    bfs::create_symlink(elsewhere.native("folder"), dir.native("in/plan.txt"));
    // "gone.txt" is not created, so a check that follows links would find nothing and treat the
    // name as free.
    bfs::create_symlink(elsewhere.native("gone.txt"), dir.native("in/ghost.txt"));
    EXPECT_EQ(text(VxFileSystem::getUniqueFileRename(dir / L"in\\report.txt")),
              text(dir / L"in\\report (1).txt"));
    // A link to a folder and a link whose target is missing hold their names as well.
    EXPECT_EQ(text(VxFileSystem::getUniqueFileRename(dir / L"in\\plan.txt")),
              text(dir / L"in\\plan (1).txt"));
    EXPECT_EQ(text(VxFileSystem::getUniqueFileRename(dir / L"in\\ghost.txt")),
              text(dir / L"in\\ghost (1).txt"));
}

TEST(UniqueFileRename, AnErrorDuringTheListingReachesTheCaller) {
    TempDir dir;
    dir.file(L"report.txt");
    // The link points to itself, so following it fails with an error other than "not found". A
    // folder that cannot be opened gives the path back unnumbered, but an entry that fails during
    // the listing ends the call with an exception.
    bfs::create_symlink("loop", dir.native("loop")); // its status cannot be found
    EXPECT_THROW(VxFileSystem::getUniqueFileRename(dir / L"report.txt"), bfs::filesystem_error);
    // "loop" has no extension and could not compete with this name. The call still throws, because
    // the listing fails before any match matters.
    EXPECT_THROW(VxFileSystem::getUniqueFileRename(dir / L"other.csv"), bfs::filesystem_error);
}
#endif

/// Sets the C locale's character classes (used by towlower) while it lives.
class CharacterLocale {
public:
    // With a null locale setlocale only reports the current setting. Its string belongs to the C
    // library and a later call may overwrite it, so it is copied before the body changes anything.
    explicit CharacterLocale(const char* name) : m_previous(std::setlocale(LC_CTYPE, nullptr)) {
        // For a locale the host lacks, setlocale returns null and leaves the setting alone, so
        // callers must check active() first.
        m_active = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    // The setting belongs to the whole process and would otherwise carry over into later tests.
    ~CharacterLocale() { std::setlocale(LC_CTYPE, m_previous.c_str()); }
    CharacterLocale(const CharacterLocale&) = delete;
    CharacterLocale& operator=(const CharacterLocale&) = delete;
    bool active() const { return m_active; }

private:
    std::string m_previous;
    bool m_active = false;
};

/// The free name as the public operations define it, one call each per listed file.
std::wstring referenceRename(const VxString& path) {
    const VxString folder = VxFileSystem::parentPath(path);
    const VxString extension = VxFileSystem::lowercaseExtension(path);
    VxUniqueNamer namer;
    // Listing order can decide the number when a stem occurs twice. Fed "x", "x", "x (1)", the
    // namer gives a further "x" the number 2; fed "x (1)", "x", "x", it has already used 2 and
    // gives 3.
    for (const VxString& file : VxFileSystem::listFiles(folder, false)) {
        if (VxFileSystem::lowercaseExtension(file) == extension)
            namer.add(text(VxFileSystem::basename(file)));
    }
    // The wished stem goes in last, once the listed ones are recorded. Stems are compared exactly,
    // so where the disk ignores case the result may still name an existing file; the Windows
    // branch of the test below handles that.
    const std::wstring name = namer.add(text(VxFileSystem::basename(path))) + text(extension);
    return text(VxFileSystem::combine(folder, VxString(name.c_str())));
}

TEST(UniqueFileRename, AgreesWithThePublicOperationsForUnusualNames) {
    TempDir dir;
    // Several names differ only in letter case. Outside ASCII, what towlower does depends on the
    // active locale, so the same folder is queried under two of them.
    const std::vector<const wchar_t*> names{
        L"x.TXT",         L"x.Txt", L"x.txt",    L"\u00C4.\u00C4\u00D6",   L"\u00E4.\u00E4\u00F6",
        L"z.\u212A",      L"z.k",   L"i.\u0130", L"\U0001D400.\U0001D400", L".settings",
        L".SETTINGS",     L"name.", L"..dots..", L"no extension",          L"a.b.c",
        L"\u00DF.\u1E9E",
    };
    // Copies of an empty file: file streams may not take every wide name on every host.
    const TempDir seedFolder;
    // The seed has a folder of its own, so it is not listed among the names under test.
    const VxString seed = seedFolder.file(L"seed");
    for (const wchar_t* name : names)
        bfs::copy_file(detail::toNative(seed), detail::toNative(dir / name),
                       bfs::copy_options::overwrite_existing); // one file where case is ignored
#if !defined(_WIN32)
    // Names that are not UTF-8, and a "\" byte inside a name.
    vxtest::writeNativeFile(dir.native("\xFF.T\xC3\x84"), "x");
    // The byte FF cannot occur in UTF-8. The extensions of this name and the one before are the
    // UTF-8 forms of one letter in upper and lower case.
    vxtest::writeNativeFile(dir.native("\xFF.t\xC3\xA4"), "x");
    vxtest::writeNativeFile(dir.native("back\\slash.TXT"), "x");
#endif
    std::vector<std::wstring> wished(names.begin(), names.end());
    for (const wchar_t* more : {L"x.tXt", L"z.K", L"\u00E4.\u00C4\u00D6", L"i.i", L"unused.q",
                                L"\u00DF.\u00DF", L"..DOTS..", L"a.b.C", L"NAME."})
        wished.push_back(more);
    // The names written as raw bytes get their wide form from the listing. A name that is already
    // in the list is merely checked twice.
    for (const VxString& file : VxFileSystem::listFiles(dir.path(), false))
        wished.push_back(text(VxFileSystem::filename(file)));

    for (const char* locale : {"C", "C.UTF-8"}) {
        // This lives for one pass, so the previous locale is back before the next pass starts,
        // also when the pass is skipped.
        const CharacterLocale characters(locale);
        if (!characters.active())
            continue; // the plain C locale is always there
        SCOPED_TRACE(locale);
        // The calls only compute names, so all the wishes and both locales can share one folder.
        for (const std::wstring& name : wished) {
            const VxString path = dir / name.c_str();
            const std::wstring answer = text(VxFileSystem::getUniqueFileRename(path));
            const std::wstring reference = referenceRename(path);
#if defined(_WIN32)
            // Where the system opens an existing entry for the exact reference (another letter
            // case, trailing dots), the answer must be a name that opens nothing.
            if (vxtest::windows::attributes(VxString(reference.c_str())) != 0xFFFFFFFFu) {
                EXPECT_NE(answer, reference) << narrow(path);
                EXPECT_EQ(vxtest::windows::attributes(VxString(answer.c_str())), 0xFFFFFFFFu)
                    << narrow(path);
                // The reference is not a free name here, so the equality check below must not run.
                continue;
            }
#endif
            EXPECT_EQ(answer, reference) << narrow(path);
        }
    }
}

} // namespace
