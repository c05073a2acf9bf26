// Free file names on Windows, judged by the disk itself: a proposed name must never open an
// entry that is already there, whatever the script of its letters, and names that the system
// gives to devices or shortens to other names are not free.
#if defined(_WIN32)

#include "support/TestSupport.h"
#include "support/WindowsSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;
using vxtest::text;

/// Whether the system opens something at `path` (a file, a folder or a device).
bool opens(const VxString& path) {
    return vxtest::windows::attributes(path) != INVALID_FILE_ATTRIBUTES;
}

/// The last element of a path text.
std::wstring leaf(const VxString& path) {
    const std::wstring whole = text(path);
    return whole.substr(whole.find_last_of(L'\\') + 1);
}

/// Whether Windows's file-name comparison takes the two names for one.
bool sameToWindows(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

struct Spelling {
    const char* script;
    std::vector<const wchar_t*> existing; // files made first
    const wchar_t* wished;
};

// Pairs of spellings; whether they are one name is for the system's table to say.
const std::vector<Spelling> kSpellings{
    {"ASCII stem", {L"Report.txt"}, L"REPORT.txt"},
    {"ASCII extension", {L"a.TXT"}, L"a.txt"},
    {"Latin-1 stem", {L"\u00C9t\u00E9.txt"}, L"\u00E9T\u00C9.txt"},
    {"Latin-1 extension", {L"a.\u00C9"}, L"a.\u00E9"},
    {"Latin-1 numbered variant", {L"\u00C4.txt", L"\u00E4 (1).txt"}, L"\u00C4.txt"},
    {"Latin-1 y with diaeresis", {L"\u0178.txt"}, L"\u00FF.txt"},
    {"Greek sigma", {L"\u03A3.txt"}, L"\u03C3.txt"},
    {"Greek final sigma", {L"\u03C2.txt"}, L"\u03A3.txt"},
    {"Greek omega in the extension", {L"a.\u03A9"}, L"a.\u03C9"},
    {"Cyrillic", {L"\u0416\u0401.txt", L"\u0436\u0451 (1).txt"}, L"\u0436\u0451.txt"},
    {"titlecase digraph from capital", {L"\u01C4.txt"}, L"\u01C6.txt"},
    {"titlecase digraph from titlecase", {L"\u01C5.txt"}, L"\u01C4.txt"},
    {"titlecase digraph, numbered", {L"\u01C6.txt", L"\u01C5 (1).txt"}, L"\u01C4.txt"},
    {"Turkish dotless i", {L"I.txt"}, L"\u0131.txt"},
    {"Turkish dotted capital I", {L"i.txt"}, L"\u0130.txt"},
    {"Turkish pair", {L"\u0130.txt"}, L"\u0131.txt"},
};

TEST(WindowsUniqueNames, NoProposalOpensAnExistingFileInAnyScript) {
    for (const Spelling& c : kSpellings) {
        SCOPED_TRACE(c.script);
        TempDir dir;
        for (const wchar_t* name : c.existing)
            dir.file(name, "x");
        const VxString wished = dir / c.wished;
        const VxString proposal = VxFileSystem::getUniqueFileRename(wished);
        EXPECT_FALSE(opens(proposal))
            << "the proposal " << leaf(proposal).size() << " units long opens an existing file";
        // The proposal is numbered exactly when the system's table takes the wished-for name
        // for an existing one, and the disk agrees with that table.
        bool taken = false;
        for (const wchar_t* name : c.existing)
            taken = taken || sameToWindows(name, c.wished);
        EXPECT_EQ(opens(wished), taken);
        const std::wstring wishedName = c.wished;
        const std::wstring stem = wishedName.substr(0, wishedName.rfind(L'.'));
        const std::wstring extension = wishedName.substr(wishedName.rfind(L'.'));
        if (!taken) {
            EXPECT_EQ(leaf(proposal), wishedName);
        } else {
            EXPECT_EQ(leaf(proposal).compare(0, stem.size() + 2, stem + L" ("), 0);
            EXPECT_EQ(leaf(proposal).substr(leaf(proposal).size() - extension.size()), extension);
        }
    }
}

// Letters whose cases every version of the table pairs (how it treats final sigma and the
// titlecase digraph is left to the system, in the test above).
TEST(WindowsUniqueNames, TheExpectedNumbersForCaseVariants) {
    struct Case {
        std::vector<const wchar_t*> existing;
        const wchar_t* wished;
        const wchar_t* expected;
    };
    const std::vector<Case> cases{
        {{L"\u00C9.txt"}, L"\u00E9.txt", L"\u00E9 (1).txt"},
        {{L"\u00C4.txt", L"\u00E4 (1).txt"}, L"\u00C4.txt", L"\u00C4 (2).txt"},
        {{L"\u03A3.txt", L"\u03C3 (1).txt"}, L"\u03C3.txt", L"\u03C3 (2).txt"},
        {{L"\u01C4.txt"}, L"\u01C6.txt", L"\u01C6 (1).txt"},
        {{L"a.\u00C9"}, L"a.\u00E9", L"a (1).\u00E9"},
        {{L"\u0416.txt"}, L"\u0436.TXT", L"\u0436 (1).txt"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const wchar_t* name : c.existing)
            dir.file(name, "x");
        EXPECT_EQ(leaf(VxFileSystem::getUniqueFileRename(dir / c.wished)), c.expected)
            << "wished-for name " << std::wstring(c.wished).size() << " units long";
    }
}

TEST(WindowsUniqueNames, FoldersDevicesAndShortenedNamesAreTaken) {
    struct Case {
        const char* what;
        std::vector<const wchar_t*> files;
        std::vector<const wchar_t*> folders;
        const wchar_t* wished;
        const wchar_t* expected;
    };
    const std::vector<Case> cases{
        {"a folder in other letter case", {}, {L"DIR.TXT"}, L"dir.txt", L"dir (1).txt"},
        {"a folder and a numbered file",
         {L"dir (1).txt"},
         {L"dir.txt"},
         L"dir.txt",
         L"dir (2).txt"},
        {"a device with an extension", {}, {}, L"CON.txt", L"CON (1).txt"},
        {"a device in lower case", {}, {}, L"nul.txt", L"nul (1).txt"},
        {"a numbered port", {}, {}, L"com1", L"com1 (1)"},
        {"a printer port with an extension", {}, {}, L"LPT9.log", L"LPT9 (1).log"},
        {"a device before trailing spaces", {}, {}, L"aux  .txt", L"aux   (1).txt"},
        {"the console's output", {}, {}, L"CONOUT$.txt", L"CONOUT$ (1).txt"},
        {"a device whose next number is taken", {L"con (1).txt"}, {}, L"CON.txt", L"CON (2).txt"},
        {"no device: a longer word", {}, {}, L"console.txt", L"console.txt"},
        {"no device: COM without a number", {}, {}, L"COM.txt", L"COM.txt"},
        {"a trailing dot opens the file without it", {L"f.txt"}, {}, L"f.txt.", L"f.txt (1)."},
        {"a trailing dot opens a folder", {}, {L"F.TXT"}, L"f.txt.", L"f.txt (1)."},
        {"the shortened numbered name is taken too",
         {L"f.txt", L"f.txt (1)"},
         {},
         L"f.txt.",
         L"f.txt (2)."},
        {"trailing spaces", {L"g.txt"}, {}, L"g.txt  ", L"g (1).txt  "},
        {"dots and spaces", {L"h"}, {}, L"h. .", L"h.  (1)."},
        {"a trailing dot with nothing to shorten to", {}, {}, L"free.txt.", L"free.txt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const wchar_t* name : c.files)
            dir.file(name, "x");
        for (const wchar_t* name : c.folders)
            dir.folder(name);
        const VxString proposal = VxFileSystem::getUniqueFileRename(dir / c.wished);
        EXPECT_EQ(leaf(proposal), c.expected);
        EXPECT_FALSE(opens(proposal));
    }
}

} // namespace

#endif
