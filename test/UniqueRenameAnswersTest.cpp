// getUniqueFileRename against the namer it is defined by, on real folders full of numbered
// variants, and on disks that ignore letter case.
#include "support/TestSupport.h"

#include <VxUniqueNamer.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using Tavrin::Voxmere::Foundation::VxUniqueNamer;
using vxtest::TempDir;

#if defined(_WIN32)
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

using vxtest::text;

std::wstring folded(std::wstring name) {
    for (wchar_t& c : name)
        c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    return name;
}

/// The answer as defined: a namer fed, in listing order, the stem of every listed file with
/// the extension (compared as the disk compares names), then the wished-for stem.
std::wstring reference(const TempDir& dir, const std::wstring& stem, const std::wstring& ext) {
    VxUniqueNamer namer;
    const auto files = VxFileSystem::listFilenames(dir.path(), false);
    for (std::uint32_t i = 0; i < files.count(); ++i) {
        const std::wstring name(files[i].view());
        const std::size_t dot = name.rfind(L'.');
        const std::wstring fileExt = dot == std::wstring::npos ? L"" : name.substr(dot);
        if (folded(fileExt) != ext)
            continue;
        const std::wstring fileStem = name.substr(0, name.size() - fileExt.size());
        namer.add(kNamesIgnoreCase ? folded(fileStem) : fileStem);
    }
    const std::wstring key = kNamesIgnoreCase ? folded(stem) : stem;
    return stem + namer.add(key).substr(key.size()) + ext;
}

TEST(UniqueFileRenameAnswers, AgreeWithTheNamerInCrowdedFolders) {
    // Stems built from a few pieces, so that numbered variants of numbered variants, gaps,
    // numbers with leading zeros and (on case-sensitive disks) stems that occur twice with
    // the extension spelled in two ways all come up.
    const std::vector<std::wstring> roots{L"a", L"A", L"ab", L""};
    const std::vector<std::wstring> tails{L"",     L" (1)",     L" (2)",     L" (3)", L" (01)",
                                          L" (0)", L" (1) (1)", L" (2) (1)", L" (x)", L"(1)"};
    const std::vector<std::wstring> extensions{L".txt", L".TXT", L".Txt", L".csv"};
    std::mt19937 random(20261223);
    for (int round = 0; round < 40; ++round) {
        TempDir dir;
        std::set<std::wstring> made;
        const int count = 1 + static_cast<int>(random() % 14);
        for (int i = 0; i < count; ++i) {
            std::wstring name = roots[random() % roots.size()];
            name += tails[random() % tails.size()];
            if (random() % 3 == 0)
                name += tails[1 + random() % 3];
            name += extensions[random() % extensions.size()];
            if (kNamesIgnoreCase && !made.insert(folded(name)).second)
                continue; // the disk holds one of them
            dir.file(name.c_str(), "x");
        }
        for (const std::wstring& root : roots) {
            for (const std::wstring& tail : tails) {
                for (const std::wstring& ext : {std::wstring(L".txt"), std::wstring(L".csv")}) {
                    const std::wstring stem = root + tail;
                    const VxString wished = dir / (stem + ext).c_str();
                    EXPECT_EQ(text(VxFileSystem::getUniqueFileRename(wished)),
                              text(dir / reference(dir, stem, ext).c_str()))
                        << "round " << round << ", wished "
                        << std::string(stem.begin(), stem.end());
                }
            }
        }
    }
}

TEST(UniqueFileRenameAnswers, NeverNameAFileTheDiskWouldFind) {
    // Where names ignore case, a stem equal to an existing one ignoring case is taken; where
    // they do not, only the exact stem is.
    struct Case {
        std::vector<const wchar_t*> files;
        const wchar_t* wished;
        const wchar_t* ignoringCase;
        const wchar_t* exactly;
    };
    const Case cases[] = {
        {{L"Notes.TXT"}, L"notes.txt", L"notes (1).txt", L"notes.txt"},
        {{L"report.txt"}, L"Report.txt", L"Report (1).txt", L"Report.txt"},
        {{L"report.txt", L"REPORT (1).TXT"}, L"Report.txt", L"Report (2).txt", L"Report.txt"},
        {{L"Report.txt", L"report (1).txt"}, L"Report.txt", L"Report (2).txt", L"Report (1).txt"},
        {{L"a (1).txt"}, L"A (1).txt", L"A (1) (1).txt", L"A (1).txt"},
        {{L"x.txt", L"X (1).txt", L"x (2).TXT"}, L"X.Txt", L"X (3).txt", L"X.txt"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const wchar_t* file : c.files)
            dir.file(file, "x");
        const wchar_t* expected = kNamesIgnoreCase ? c.ignoringCase : c.exactly;
        EXPECT_EQ(text(VxFileSystem::getUniqueFileRename(dir / c.wished)), text(dir / expected))
            << std::wstring(c.wished).size();
    }
}

} // namespace
