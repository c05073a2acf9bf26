// VxTreeWalker on real trees: the recursive listing's entries in its order, what each entry
// says, skipped subtrees, folders that cannot be read, and trees deeper than a path can name.
#include "support/TestSupport.h"
#include "support/TreeSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using Tavrin::Voxmere::Foundation::VxTreeEntry;
using Tavrin::Voxmere::Foundation::VxTreeEntryDetails;
using Tavrin::Voxmere::Foundation::VxTreeEntryKind;
using Tavrin::Voxmere::Foundation::VxTreeOptions;
using Tavrin::Voxmere::Foundation::VxTreeWalker;
using vxtest::TempDir;
using vxtest::VxFileSystem;
using vxtest::VxString;

struct Walked {
    std::vector<std::wstring> paths;
    std::vector<VxTreeEntry> entries;
};

/// Everything a walk of `folder` gives; `skip` says which folders not to enter.
Walked walk(const VxString& folder, unsigned threads, bool (*skip)(const VxTreeEntry&) = nullptr,
            VxTreeEntryDetails details = VxTreeEntryDetails::SizeAndTime) {
    VxTreeOptions options;
    options.threads = threads;
    VxTreeWalker walker(folder, options, details);
    Walked walked;
    VxTreeEntry entry;
    while (walker.next(entry)) {
        walked.paths.push_back(vxtest::text(entry.path));
        walked.entries.push_back(entry);
        if (skip && entry.kind == VxTreeEntryKind::Folder && skip(entry))
            walker.skipSubtree();
    }
    return walked;
}

/// A random tree below the native folder `root`: nested folders with files of a few sizes
/// and, on POSIX, links to files and folders (also to folders above them), dangling links
/// and FIFOs, at random places.
void makeRandomTree(const TempDir& dir, const std::string& root, unsigned seed,
                    std::size_t folders) {
    std::mt19937 random(seed);
    std::vector<std::string> made{root};
    std::vector<std::string> files;
    vxtest::writeNativeFile(dir.native(root + "/top.txt"), "t");
    for (std::size_t i = 0; i < folders; ++i) {
        const std::string folder = made[random() % made.size()] + "/d" + std::to_string(i);
        const auto count = static_cast<unsigned>(random() % 5);
        vxtest::writeNativeFile(dir.native(folder + "/f0"), std::string(random() % 3000, 'x'));
        files.push_back(folder + "/f0");
        for (unsigned f = 1; f < count; ++f) {
            const std::string file = folder + "/f" + std::to_string(f);
            vxtest::writeNativeFile(dir.native(file), std::string(random() % 100, 'y'));
            files.push_back(file);
        }
        made.push_back(folder);
#if !defined(_WIN32)
        switch (random() % 8) {
        case 0:
            vxtest::makeLink(dir.native(made[random() % made.size()]),
                             dir.native(folder + "/to-folder"));
            break;
        case 1:
            vxtest::makeLink(dir.native(files[random() % files.size()]),
                             dir.native(folder + "/to-file"));
            break;
        case 2:
            vxtest::makeLink("missing-target", dir.native(folder + "/dangling"));
            break;
        case 3:
            ASSERT_EQ(::mkfifo(dir.native(folder + "/fifo").c_str(), 0644), 0);
            break;
        default:
            break;
        }
#endif
    }
}

/// Whether `path` lies inside one of `folders` (paths in the listing's form).
bool insideAny(const std::wstring& path, const std::vector<std::wstring>& folders) {
    for (const std::wstring& folder : folders) {
        if (path.compare(0, folder.size() + 1, folder + L'\\') == 0)
            return true;
    }
    return false;
}

std::vector<std::wstring> listed(const VxString& folder) {
    return vxtest::texts(VxFileSystem::list(folder, true));
}

/// How many "\" separate `path` from `root` beyond the first.
unsigned depthBelow(const std::wstring& path, const std::wstring& root) {
    unsigned separators = 0;
    for (std::size_t at = root.size() + 1; at < path.size(); ++at)
        separators += path[at] == L'\\' ? 1u : 0u;
    return separators;
}

TEST(TreeWalker, GivesTheRecursiveListingInItsOrder) {
    for (const unsigned threads : {1u, 0u}) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            TempDir dir;
            makeRandomTree(dir, "tree", seed, 40 * seed);
            const VxString tree = dir / L"tree";
            const Walked walked = walk(tree, threads);
            EXPECT_EQ(walked.paths, listed(tree)) << "seed " << seed << ", threads " << threads;
        }
    }
}

TEST(TreeWalker, EachEntrySaysWhatItIs) {
    TempDir dir;
    makeRandomTree(dir, "tree", 7, 120);
    const VxString tree = dir / L"tree";
    const std::wstring root = vxtest::text(tree);
    for (const VxTreeEntry& entry : walk(tree, 1).entries) {
        const std::wstring path = vxtest::text(entry.path);
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        EXPECT_EQ(entry.depth, depthBelow(path, root));
        EXPECT_EQ(path.substr(path.size() - entry.name.view().size()), vxtest::text(entry.name));
        EXPECT_FALSE(entry.error);
        switch (entry.kind) {
        case VxTreeEntryKind::File:
        case VxTreeEntryKind::LinkToFile:
            EXPECT_TRUE(VxFileSystem::isFile(entry.path));
            EXPECT_EQ(static_cast<std::int64_t>(entry.size), VxFileSystem::fileSize(entry.path));
            EXPECT_EQ(entry.lastWriteTime, VxFileSystem::lastWriteTime(entry.path));
            break;
        case VxTreeEntryKind::Folder:
        case VxTreeEntryKind::LinkToFolder:
            EXPECT_TRUE(VxFileSystem::isDirectory(entry.path));
            EXPECT_EQ(entry.size, 0u);
            EXPECT_EQ(entry.lastWriteTime, VxFileSystem::lastWriteTime(entry.path));
            break;
        case VxTreeEntryKind::DanglingLink:
            EXPECT_FALSE(VxFileSystem::exists(entry.path));
            break;
        case VxTreeEntryKind::Other:
            EXPECT_TRUE(VxFileSystem::exists(entry.path));
            EXPECT_FALSE(VxFileSystem::isFile(entry.path) || VxFileSystem::isDirectory(entry.path));
            break;
        case VxTreeEntryKind::Error:
            ADD_FAILURE() << "an entry of kind Error";
            break;
        }
    }
#if !defined(_WIN32)
    // Links are told apart from what they lead to.
    const std::string links = "links";
    vxtest::writeNativeFile(dir.native(links + "/file"), "12345");
    dir.folder(L"links\\folder");
    vxtest::makeLink("file", dir.native(links + "/to-file"));
    vxtest::makeLink("folder", dir.native(links + "/to-folder"));
    vxtest::makeLink("nothing", dir.native(links + "/dangling"));
    ASSERT_EQ(::mkfifo(dir.native(links + "/fifo").c_str(), 0644), 0);
    std::vector<std::pair<std::wstring, VxTreeEntryKind>> kinds;
    for (const VxTreeEntry& entry : walk(dir / L"links", 1).entries)
        kinds.emplace_back(vxtest::text(entry.name), entry.kind);
    std::sort(kinds.begin(), kinds.end());
    const std::vector<std::pair<std::wstring, VxTreeEntryKind>> expected = {
        {L"dangling", VxTreeEntryKind::DanglingLink},
        {L"fifo", VxTreeEntryKind::Other},
        {L"file", VxTreeEntryKind::File},
        {L"folder", VxTreeEntryKind::Folder},
        {L"to-file", VxTreeEntryKind::LinkToFile},
        {L"to-folder", VxTreeEntryKind::LinkToFolder},
    };
    EXPECT_EQ(kinds, expected);
#endif
}

TEST(TreeWalker, SkipsTheSubtreesItIsAskedTo) {
    TempDir dir;
    makeRandomTree(dir, "tree", 11, 150);
    const VxString tree = dir / L"tree";
    // Folders whose number ends in 3 are not entered.
    const auto skip = [](const VxTreeEntry& entry) { return entry.name.view().back() == L'3'; };
    std::vector<std::wstring> expected;
    std::vector<std::wstring> skipped;
    for (const std::wstring& path : listed(tree)) {
        if (insideAny(path, skipped))
            continue;
        expected.push_back(path);
        if (VxFileSystem::isDirectory(VxString(path)) && path.back() == L'3' &&
            path.find(L"to-folder") == std::wstring::npos)
            skipped.push_back(path);
    }
    ASSERT_FALSE(skipped.empty());
    for (const unsigned threads : {1u, 0u})
        EXPECT_EQ(walk(tree, threads, skip).paths, expected) << "threads " << threads;
}

TEST(TreeWalker, EveryWayOfWalkingDescribesEachEntryAsTheSerialWalk) {
    TempDir dir;
    makeRandomTree(dir, "tree", 23, 300);
    const VxString tree = dir / L"tree";
    const Walked serial = walk(tree, 1);
    ASSERT_EQ(serial.paths, listed(tree));
    struct Way {
        unsigned threads;
        VxTreeEntryDetails details;
    };
    for (const Way way :
         {Way{0, VxTreeEntryDetails::SizeAndTime}, Way{3, VxTreeEntryDetails::SizeAndTime},
          Way{1, VxTreeEntryDetails::KindOnly}, Way{0, VxTreeEntryDetails::KindOnly}}) {
        const bool details = way.details == VxTreeEntryDetails::SizeAndTime;
        SCOPED_TRACE("threads " + std::to_string(way.threads) + (details ? "" : ", kind only"));
        const Walked walked = walk(tree, way.threads, nullptr, way.details);
        ASSERT_EQ(walked.paths, serial.paths);
        for (std::size_t i = 0; i < walked.entries.size(); ++i) {
            const VxTreeEntry& got = walked.entries[i];
            const VxTreeEntry& want = serial.entries[i];
            EXPECT_EQ(vxtest::text(got.name), vxtest::text(want.name));
            EXPECT_EQ(got.kind, want.kind) << serial.paths[i].size();
            EXPECT_EQ(got.depth, want.depth);
            EXPECT_EQ(got.error, want.error);
            EXPECT_EQ(got.size, details ? want.size : 0u);
            EXPECT_EQ(got.lastWriteTime, details ? want.lastWriteTime : -1);
        }
    }
}

TEST(TreeWalker, SkipsSubtreesAtAnyDepthThatWorkersReadAhead) {
    TempDir dir;
    // Four levels of four folders, each with a few files: more than one batch ahead.
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 4; ++c)
                for (int d = 0; d < 4; ++d) {
                    const std::string folder = "tree/a" + std::to_string(a) + "/b" +
                                               std::to_string(b) + "/c" + std::to_string(c) + "/d" +
                                               std::to_string(d);
                    for (int f = 0; f < 12; ++f)
                        vxtest::writeNativeFile(dir.native(folder + "/f" + std::to_string(f)), "");
                }
    const VxString tree = dir / L"tree";
    const std::wstring root = vxtest::text(tree);
    struct Rule {
        const char* what;
        bool (*skip)(const VxTreeEntry&);
    };
    const Rule rules[] = {
        {"b1 and b3 everywhere",
         [](const VxTreeEntry& e) {
             return e.depth == 1 && (e.name.view() == L"b1" || e.name.view() == L"b3");
         }},
        {"every c2", [](const VxTreeEntry& e) { return e.depth == 2 && e.name.view() == L"c2"; }},
        {"every folder at depth 3", [](const VxTreeEntry& e) { return e.depth == 3; }},
        {"all but a0", [](const VxTreeEntry& e) { return e.depth == 0 && e.name.view() != L"a0"; }},
    };
    for (const Rule& rule : rules) {
        std::vector<std::wstring> expected;
        std::vector<std::wstring> skipped;
        for (const VxTreeEntry& entry : walk(tree, 1).entries) {
            const std::wstring path = vxtest::text(entry.path);
            if (insideAny(path, skipped))
                continue;
            expected.push_back(path);
            if (entry.kind == VxTreeEntryKind::Folder && rule.skip(entry))
                skipped.push_back(path);
        }
        for (const unsigned threads : {1u, 0u, 2u})
            EXPECT_EQ(walk(tree, threads, rule.skip).paths, expected)
                << rule.what << ", threads " << threads;
    }
}

/// A tree larger than the walker reads ahead: `wide` folders of `wide` subfolders of `files`
/// files each.
void makeWideTree(const TempDir& dir, const std::string& root, int wide, int files) {
    for (int a = 0; a < wide; ++a) {
        for (int b = 0; b < wide; ++b) {
            const std::string folder = root + "/a" + std::to_string(a) + "/b" + std::to_string(b);
            for (int f = 0; f < files; ++f)
                vxtest::writeNativeFile(dir.native(folder + "/f" + std::to_string(f)), "");
        }
    }
}

TEST(TreeWalker, ReadsAheadOfTheCallerInTheSameOrder) {
    TempDir dir;
    makeWideTree(dir, "tree", 8, 120);
    const VxString tree = dir / L"tree";
    const std::vector<std::wstring> all = listed(tree);
    for (const unsigned threads : {0u, 2u, 3u}) {
        EXPECT_EQ(walk(tree, threads).paths, all) << "threads " << threads;
        // Skipping every other folder of the top drops what the workers read of it.
        const auto skip = [](const VxTreeEntry& entry) {
            return entry.depth == 0 && (entry.name.view().back() - L'0') % 2 == 1;
        };
        std::vector<std::wstring> expected;
        for (const std::wstring& path : all) {
            const std::size_t at = vxtest::text(tree).size() + 2; // after "\a"
            if ((path[at] - L'0') % 2 == 0 || path.find(L'\\', at) == std::wstring::npos)
                expected.push_back(path);
        }
        EXPECT_EQ(walk(tree, threads, skip).paths, expected) << "threads " << threads;
    }
}

TEST(TreeWalker, AWalkEndedEarlyJoinsItsWorkers) {
    TempDir dir;
    makeWideTree(dir, "tree", 6, 200);
    const VxString tree = dir / L"tree";
    const vxtest::ChildResult result = vxtest::runInChild(
        [&] {
            for (const int taken : {0, 1, 10, 500, 3000}) {
                VxTreeOptions options;
                options.threads = 0;
                VxTreeWalker walker(tree, options);
                VxTreeEntry entry;
                for (int i = 0; i < taken && walker.next(entry); ++i) {
                }
            }
            return std::string("ended");
        },
        false, 60);
    EXPECT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "ended");
}

TEST(TreeWalker, AFolderThatCannotBeWalkedEndsAtOnceWithItsReason) {
    TempDir dir;
    const VxString file = dir.file(L"file.txt", "x");
    for (const VxString& folder : {dir / L"missing", file}) {
        VxTreeWalker walker(folder);
        VxTreeEntry entry;
        EXPECT_FALSE(walker.next(entry));
        EXPECT_TRUE(VxFileSystem::lastError().code);
        EXPECT_EQ(vxtest::text(VxFileSystem::lastError().path), vxtest::text(folder));
        EXPECT_FALSE(walker.next(entry));
    }
    // A walk that starts clears the reason.
    dir.file(L"tree\\a.txt", "a");
    VxTreeWalker walker(dir / L"tree");
    VxTreeEntry entry;
    EXPECT_TRUE(walker.next(entry));
    EXPECT_FALSE(VxFileSystem::lastError().code);
    EXPECT_FALSE(walker.next(entry));
}

TEST(TreeWalker, AMovedWalkGoesOnWhereItWas) {
    TempDir dir;
    makeRandomTree(dir, "tree", 3, 30);
    const VxString tree = dir / L"tree";
    const std::vector<std::wstring> all = listed(tree);
    VxTreeWalker first(tree);
    std::vector<std::wstring> paths;
    VxTreeEntry entry;
    for (int i = 0; i < 10 && first.next(entry); ++i)
        paths.push_back(vxtest::text(entry.path));
    VxTreeWalker second(std::move(first));
    EXPECT_FALSE(first.next(entry)); // NOLINT(bugprone-use-after-move): left at its end
    VxTreeWalker third(dir / L"tree");
    third = std::move(second);
    while (third.next(entry))
        paths.push_back(vxtest::text(entry.path));
    EXPECT_EQ(paths, all);
}

#if !defined(_WIN32)

TEST(TreeWalker, AFolderThatCannotBeOpenedIsOneEntryOfKindError) {
    for (const unsigned threads : {1u, 0u}) {
        TempDir dir;
        makeRandomTree(dir, "tree", 5, 60);
        dir.file(L"tree\\d1\\locked\\inside.txt", "i");
        dir.file(L"tree\\d1\\locked\\deeper\\more.txt", "m");
        const VxString tree = dir / L"tree";
        const std::wstring locked = vxtest::text(dir / L"tree\\d1\\locked");
        std::vector<std::wstring> expected;
        for (const std::wstring& path : listed(tree)) {
            if (path.compare(0, locked.size() + 1, locked + L'\\') != 0)
                expected.push_back(path);
        }
        ASSERT_EQ(::chmod(dir.native("tree/d1/locked").c_str(), 0), 0);
        const vxtest::ChildResult result = vxtest::runUnprivileged([&] {
            std::string out;
            std::vector<std::wstring> paths;
            VxTreeOptions options;
            options.threads = threads;
            VxTreeWalker walker(tree, options);
            VxTreeEntry entry;
            while (walker.next(entry)) {
                paths.push_back(vxtest::text(entry.path));
                if (entry.kind == VxTreeEntryKind::Error)
                    out += std::string(vxtest::text(entry.path) == locked ? "locked " : "other ") +
                           entry.error.message() + ";";
            }
            out += paths == expected ? " same entries" : " other entries";
            return out;
        });
        EXPECT_TRUE(result.completed) << result.output;
        EXPECT_EQ(result.output, "locked " +
                                     std::error_code(EACCES, std::system_category()).message() +
                                     "; same entries")
            << "threads " << threads;
    }
}

TEST(TreeWalker, WalksAChainDeeperThanAPathCanNameWithFewDescriptors) {
    TempDir dir;
    const vxtest::DeepChain chain(dir, 200);
    for (const unsigned threads : {1u, 0u}) {
        const vxtest::ChildResult result = vxtest::runUnprivileged([&] {
            vxtest::limitOpenDescriptors(vxtest::openDescriptorCount() + 48);
            VxTreeOptions options;
            options.threads = threads;
            VxTreeWalker walker(chain.path, options);
            VxTreeEntry entry;
            std::size_t entries = 0;
            std::size_t folders = 0;
            unsigned deepest = 0;
            std::size_t errors = 0;
            while (walker.next(entry)) {
                ++entries;
                folders += entry.kind == VxTreeEntryKind::Folder ? 1 : 0;
                errors += entry.kind == VxTreeEntryKind::Error ? 1 : 0;
                deepest = std::max(deepest, entry.depth);
            }
            return std::to_string(entries) + " entries, " + std::to_string(folders) + " folders, " +
                   std::to_string(errors) + " errors, depth " + std::to_string(deepest);
        });
        EXPECT_TRUE(result.completed) << result.output;
        // Each level is a folder holding a file and a link to it, and the next level.
        const std::size_t levels = chain.levels;
        EXPECT_EQ(result.output, std::to_string(3 * levels) + " entries, " +
                                     std::to_string(levels) + " folders, 0 errors, depth " +
                                     std::to_string(levels))
            << "threads " << threads;
    }
}

/// `files` files with long names in the native folder `folder`: more than one directory read
/// of entries.
void makeLargeFolder(const TempDir& dir, const std::string& folder, int files) {
    const std::string padding(80, 'n');
    for (int f = 0; f < files; ++f)
        vxtest::writeNativeFile(dir.native(folder + "/f" + std::to_string(f) + padding), "");
}

/// `levels` nested folders "l" below `folder`; the deepest one's native path.
std::string chainBelow(const std::string& folder, int levels) {
    std::string deepest = folder;
    for (int level = 0; level < levels; ++level)
        deepest += "/l";
    return deepest;
}

TEST(TreeWalker, FoldersOfManyReadsComeInTheListingsOrderAtAnyDepth) {
    // A large flat folder; and a large one whose subfolders lead, deeper than a walk keeps
    // folders open, to a large folder again, itself above a chain as deep: large folders that
    // give their descriptors up while entries are still to be read, above and below others.
    TempDir dir;
    makeLargeFolder(dir, "tree/flat", 1500);
    makeLargeFolder(dir, "tree/wide", 1500);
    for (int c = 0; c < 6; ++c) {
        const std::string chain = chainBelow("tree/wide/c" + std::to_string(c), 34);
        vxtest::writeNativeFile(dir.native(chain + "/leaf"), "");
        if (c < 2) {
            makeLargeFolder(dir, chain + "/big", 1500);
            for (int s = 0; s < 3; ++s)
                vxtest::writeNativeFile(
                    dir.native(chainBelow(chain + "/big/s" + std::to_string(s), s == 0 ? 34 : 1) +
                               "/leaf"),
                    "");
        }
    }
    for (const wchar_t* top : {L"tree\\flat", L"tree"}) {
        const VxString tree = dir / top;
        const std::vector<std::wstring> all = listed(tree);
        for (const unsigned threads : {1u, 0u}) {
            // A walk that loses its place in a folder could go round for ever.
            const vxtest::ChildResult result = vxtest::runInChild(
                [&] {
                    const Walked walked = walk(tree, threads);
                    const auto differ = std::mismatch(walked.paths.begin(), walked.paths.end(),
                                                      all.begin(), all.end());
                    if (differ.first == walked.paths.end() && differ.second == all.end())
                        return std::string("the listing's entries");
                    const std::wstring& at =
                        differ.first != walked.paths.end() ? *differ.first : L"(end)";
                    return std::to_string(walked.paths.size()) + " entries, first different " +
                           std::string(at.begin(), at.end());
                },
                false, 120);
            EXPECT_TRUE(result.completed) << result.output;
            EXPECT_EQ(result.output, "the listing's entries")
                << std::string(top, top + std::wcslen(top)) << ", threads " << threads;
        }
    }
}

TEST(TreeWalker, EntriesThatVanishWhileWorkersReadAheadAreLeftOut) {
    TempDir dir;
    makeWideTree(dir, "tree", 10, 60);
    const VxString tree = dir / L"tree";
    const std::vector<std::wstring> all = listed(tree);
    for (const unsigned threads : {1u, 0u}) {
        // Once the walk has begun, the second half of the top folders goes away, folders and
        // files alike, while workers may be reading or opening them.
        const std::string copy = "tree" + std::to_string(threads);
        ASSERT_EQ(
            std::system(("cp -r '" + dir.native("tree") + "' '" + dir.native(copy) + "'").c_str()),
            0);
        const VxString walked = dir / VxString(std::wstring(copy.begin(), copy.end()));
        const std::wstring from = vxtest::text(walked);
        VxTreeOptions options;
        options.threads = threads;
        VxTreeWalker walker(walked, options);
        VxTreeEntry entry;
        std::vector<std::wstring> paths;
        std::size_t errors = 0;
        const auto gone = [](const std::wstring& path) {
            for (const wchar_t* half : {L"\\a5", L"\\a6", L"\\a7", L"\\a8", L"\\a9"}) {
                if (path.find(half) != std::wstring::npos)
                    return true;
            }
            return false;
        };
        while (walker.next(entry)) {
            if (paths.empty()) {
                const std::string remove = "rm -rf '" + dir.native(copy) + "'/a[5-9]";
                ASSERT_EQ(std::system(remove.c_str()), 0);
            }
            paths.push_back(vxtest::text(tree) + vxtest::text(entry.path).substr(from.size()));
            errors += entry.kind == VxTreeEntryKind::Error ? 1 : 0;
        }
        SCOPED_TRACE("threads " + std::to_string(threads));
        EXPECT_EQ(errors, 0u);
        // What is given comes in the listing's order, and all of the first half is there.
        std::size_t at = 0;
        for (const std::wstring& path : paths) {
            while (at < all.size() && all[at] != path)
                ++at;
            ASSERT_LT(at, all.size())
                << "not in the listing's order: " << std::string(path.begin(), path.end());
        }
        for (const std::wstring& path : all) {
            if (!gone(path)) {
                EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end())
                    << std::string(path.begin(), path.end());
            }
        }
    }
}

#endif

} // namespace
