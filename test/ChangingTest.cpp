// Creating folders, removing entries and trees, renaming and write permission, on real
// folders. Each operation's bool has its own meaning; the cases pin each one down.
#include "support/ChangeSupport.h"
#include "support/TestSupport.h"
#include "support/TreeSupport.h"
#include "support/WindowsSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <VxUUID.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Tavrin::Voxmere::Foundation::IVxFileProtocol;
using Tavrin::Voxmere::Foundation::VxFileError;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using Tavrin::Voxmere::Foundation::VxTreeOptions;
using Tavrin::Voxmere::Foundation::VxUUID;
using vxtest::TempDir;
namespace bfs = boost::filesystem;

TEST(CreateDirectory, ResultIsWhetherThisCallCreatedTheFolder) {
    TempDir dir;
    dir.folder(L"existing");
    dir.file(L"file.txt", "x");
    struct Case {
        const wchar_t* path; // relative to the TempDir; null for the empty path
        bool parents;
        bool result;
        const char* created; // native path that must exist afterwards, or null
    };
    const Case cases[] = {
        {L"existing", false, false, nullptr},
        {L"existing", true, false, nullptr},
        {L"file.txt", false, false, nullptr},
        {L"file.txt", true, false, nullptr},
        {nullptr, false, false, nullptr},
        {nullptr, true, false, nullptr},
        {L"missing\\new", false, false, nullptr},
        {L"one", false, true, "one"},
        {L"two\\three/four", true, true, "two/three/four"},
        {L"trailing\\", false, true, "trailing"},
        {L"deep\\trailing\\", true, true, "deep/trailing"},
        {L"existing\\inside", false, true, "existing/inside"},
    };
    for (const Case& c : cases) {
        const VxString path = c.path ? dir / c.path : VxString();
        EXPECT_EQ(VxFileSystem::createDirectory(path, c.parents), c.result)
            << (c.path ? vxtest::nativeOf(path) : "(empty)") << " parents " << c.parents;
        if (c.created) {
            EXPECT_TRUE(bfs::is_directory(dir.native(c.created))) << c.created;
        }
    }
    EXPECT_FALSE(bfs::exists(dir.native("missing")));
    EXPECT_TRUE(bfs::is_regular_file(dir.native("file.txt")));
}

TEST(Remove, FilesAndEmptyFoldersOnly) {
    TempDir dir;
    dir.file(L"file.txt", "x");
    dir.folder(L"empty");
    dir.file(L"full\\inside.txt", "y");
    EXPECT_FALSE(VxFileSystem::remove(dir / L"missing"));
    EXPECT_FALSE(VxFileSystem::remove(VxString()));
    EXPECT_TRUE(VxFileSystem::remove(dir / L"file.txt"));
    EXPECT_TRUE(VxFileSystem::remove(dir / L"empty"));
    EXPECT_FALSE(VxFileSystem::remove(dir / L"full"));
    EXPECT_FALSE(bfs::exists(dir.native("file.txt")));
    EXPECT_FALSE(bfs::exists(dir.native("empty")));
    EXPECT_EQ(vxtest::readNativeFile(dir.native("full/inside.txt")), "y");
}

TEST(RemoveAll, ResultIsWhetherAnErrorOccurred) {
    TempDir dir;
    dir.file(L"tree\\a.txt", "a");
    dir.file(L"tree\\sub\\b.txt", "b");
    dir.folder(L"tree\\sub\\empty");
    dir.file(L"single.txt", "s");
    dir.file(L"slashed\\c.txt", "c");
    EXPECT_TRUE(VxFileSystem::removeAll(dir / L"missing"));
    EXPECT_TRUE(VxFileSystem::removeAll(dir / L"missing\\deeper"));
    EXPECT_TRUE(VxFileSystem::removeAll(VxString()));
    EXPECT_TRUE(VxFileSystem::removeAll(dir / L"tree"));
    EXPECT_TRUE(VxFileSystem::removeAll(dir / L"single.txt"));
    EXPECT_TRUE(VxFileSystem::removeAll(dir / L"slashed/"));
    EXPECT_TRUE(bfs::is_empty(dir.native()));
}

TEST(RemoveAll, APathEndingInADotElementIsRefused) {
    // Each operand ends in "." or ".." and so names cur itself or its parent only through
    // the walk that resolves it: remove and removeAll refuse it, and every entry, cur's
    // siblings and the parent's other entries (canaries all), stays.
    const wchar_t* const operands[] = {
        L"\\.",          L"\\..",          L"\\.\\",         L"\\..\\",
        L"/./",          L"\\sub\\..",     L"/sub/.",        L"\\sub\\\\..",
        L"\\sub\\.\\..", L"\\sub\\..\\\\", L"\\sub\\.\\",    L"\\sub\\inner\\..\\..",
        L"\\..\\cur\\.", L"\\sub\\..\\..", L"\\sub/inner/.",
    };
    TempDir dir;
    dir.file(L"top\\canary-a.txt", "a");
    dir.file(L"top\\sibling\\canary.txt", "s");
    dir.file(L"top\\zz-canary.txt", "z");
    dir.file(L"top\\cur\\f.txt", "f");
    dir.file(L"top\\cur\\sub\\g.txt", "g");
    dir.file(L"top\\cur\\sub\\inner\\h.txt", "h");
    const std::map<std::string, std::string> before = vxtest::treeOf(dir.native());
    for (const wchar_t* operand : operands) {
        const VxString path = dir / (std::wstring(L"top\\cur") + operand).c_str();
        EXPECT_FALSE(VxFileSystem::removeAll(path)) << vxtest::text(path);
        EXPECT_EQ(VxFileSystem::lastError().code, std::make_error_code(std::errc::invalid_argument))
            << vxtest::text(path);
        EXPECT_FALSE(VxFileSystem::remove(path)) << vxtest::text(path);
        ASSERT_EQ(vxtest::treeOf(dir.native()), before) << vxtest::text(path);
    }
    // Dot elements before the last one are resolved as usual: the path names an entry.
    EXPECT_TRUE(VxFileSystem::removeAll(dir / L"top\\cur\\sub\\..\\sub\\inner\\"));
    EXPECT_TRUE(VxFileSystem::remove(dir / L"top\\cur\\.\\f.txt"));
    std::map<std::string, std::string> after = before;
    after.erase("top/cur/sub/inner");
    after.erase("top/cur/sub/inner/h.txt");
    after.erase("top/cur/f.txt");
    EXPECT_EQ(vxtest::treeOf(dir.native()), after);
}

TEST(RemoveAll, LargeFoldersWithSubfolders) {
    TempDir dir;
    for (int i = 0; i < 1500; ++i)
        vxtest::writeNativeFile(dir.native("big/f" + std::to_string(i)), "x");
    for (int i = 0; i < 5; ++i)
        vxtest::writeNativeFile(dir.native("big/sub" + std::to_string(i) + "/inner"), "y");
    EXPECT_TRUE(VxFileSystem::removeAll(dir / L"big"));
    EXPECT_TRUE(bfs::is_empty(dir.native()));
}

TEST(Rename, MovesAndReplacesFiles) {
    TempDir dir;
    dir.file(L"from.txt", "new");
    dir.file(L"to.txt", "old");
    EXPECT_TRUE(VxFileSystem::rename(dir / L"from.txt", dir / L"to.txt"));
    EXPECT_FALSE(bfs::exists(dir.native("from.txt")));
    EXPECT_EQ(vxtest::readNativeFile(dir.native("to.txt")), "new");

    EXPECT_FALSE(VxFileSystem::rename(dir / L"missing", dir / L"other"));
    EXPECT_FALSE(bfs::exists(dir.native("other")));
    EXPECT_FALSE(VxFileSystem::rename(dir / L"to.txt", dir / L"no\\such\\folder.txt"));
    EXPECT_TRUE(bfs::exists(dir.native("to.txt")));

    dir.file(L"folder\\inside.txt", "i");
    EXPECT_TRUE(VxFileSystem::rename(dir / L"folder", dir / L"moved"));
    EXPECT_EQ(vxtest::readNativeFile(dir.native("moved/inside.txt")), "i");
}

TEST(Rename, AFolderNeverReplacesAnything) {
    // As on Windows: neither an empty folder nor a file is replaced by a folder.
    TempDir dir;
    dir.file(L"source\\inside.txt", "i");
    dir.folder(L"empty");
    dir.file(L"file.txt", "f");
    EXPECT_FALSE(VxFileSystem::rename(dir / L"source", dir / L"empty"));
    EXPECT_FALSE(VxFileSystem::rename(dir / L"source", dir / L"file.txt"));
    EXPECT_FALSE(VxFileSystem::rename(dir / L"file.txt", dir / L"empty"));
    EXPECT_EQ(vxtest::readNativeFile(dir.native("source/inside.txt")), "i");
    EXPECT_TRUE(bfs::is_empty(dir.native("empty")));
    EXPECT_EQ(vxtest::readNativeFile(dir.native("file.txt")), "f");
}

TEST(SetWritePermissions, ResultIsWhetherTheEntryExists) {
    TempDir dir;
    const VxString file = dir.file(L"file.txt", "x");
    const VxString folder = dir.folder(L"folder");
    EXPECT_FALSE(VxFileSystem::setWritePermissions(dir / L"missing", true));
    EXPECT_FALSE(VxFileSystem::setWritePermissions(dir / L"missing", false));
    EXPECT_FALSE(bfs::exists(dir.native("missing")));
    for (const VxString& path : {file, folder}) {
        EXPECT_TRUE(VxFileSystem::setWritePermissions(path, false));
#if defined(_WIN32)
        // The answer is the read-only attribute, which Wine does not keep on folders.
        const bool readOnly = path == file || vxtest::windows::hasReadOnlyAttribute(path);
#else
        const bool readOnly = true;
#endif
        EXPECT_EQ(VxFileSystem::isReadOnly(path), readOnly);
        EXPECT_TRUE(VxFileSystem::setWritePermissions(path, false));
        EXPECT_EQ(VxFileSystem::isReadOnly(path), readOnly);
        EXPECT_TRUE(VxFileSystem::setWritePermissions(path, true));
        EXPECT_FALSE(VxFileSystem::isReadOnly(path));
    }
}

struct EverythingExists : IVxFileProtocol {
    bool exists(const wchar_t*) const override { return true; }
    std::int64_t fileSize(const wchar_t*) const override { return 0; }
    bool isDirectory(const wchar_t*) const override { return false; }
    std::int64_t lastWriteTime(const wchar_t*) const override { return 0; }
    bool remove(const wchar_t*) override { return false; }
    bool createDirectory(const wchar_t*) override { return false; }
};

TEST(SetWritePermissions, AskedExistenceFollowsTheProtocol) {
    TempDir dir;
    EverythingExists protocol;
    VxFileSystem::externalFileProtocol(&protocol);
    const bool result = VxFileSystem::setWritePermissions(dir / L"missing", false);
    VxFileSystem::externalFileProtocol(nullptr);
    EXPECT_TRUE(result);
    EXPECT_FALSE(bfs::exists(dir.native("missing")));
}

#if !defined(_WIN32)

TEST(RemoveAll, RemovesLinksAndNeverWhatTheyPointTo) {
    TempDir dir;
    dir.file(L"outside\\keep.txt", "keep");
    dir.file(L"outside\\sub\\deep.txt", "deep");
    dir.file(L"tree\\own.txt", "own");
    bfs::create_symlink(dir.native("outside"), dir.native("tree/to-folder"));
    bfs::create_symlink(dir.native("outside/keep.txt"), dir.native("tree/to-file"));
    bfs::create_symlink("nowhere", dir.native("tree/dangling"));
    bfs::create_symlink(dir.native("outside"), dir.native("link"));
    bfs::create_symlink(dir.native("outside"), dir.native("slashed-link"));
    const auto outside = vxtest::treeOf(dir.native("outside"));

    EXPECT_TRUE(VxFileSystem::removeAll(dir / L"tree"));
    EXPECT_FALSE(bfs::exists(bfs::symlink_status(dir.native("tree"))));
    // The link itself, also when it is named with a separator at its end.
    EXPECT_TRUE(VxFileSystem::removeAll(dir / L"link"));
    EXPECT_TRUE(VxFileSystem::removeAll(dir / L"slashed-link\\"));
    EXPECT_FALSE(bfs::exists(bfs::symlink_status(dir.native("link"))));
    EXPECT_FALSE(bfs::exists(bfs::symlink_status(dir.native("slashed-link"))));
    EXPECT_EQ(vxtest::treeOf(dir.native("outside")), outside);
}

TEST(RemoveAll, NeverFollowsALinkSwappedInWhileItRuns) {
    // Another thread keeps turning tree/victim from a folder into a link to `outside` and
    // back. Whatever the removal meets, nothing of `outside` may go.
    TempDir dir;
    for (int i = 0; i < 20; ++i)
        vxtest::writeNativeFile(dir.native("outside/file" + std::to_string(i)), "keep");
    const auto outside = vxtest::treeOf(dir.native("outside"));
    for (int round = 0; round < 30; ++round) {
        const std::string tree = dir.native("tree" + std::to_string(round));
        for (int i = 0; i < 50; ++i)
            vxtest::writeNativeFile(tree + "/victim/f" + std::to_string(i), "x");
        bfs::create_symlink(dir.native("outside"), tree + "/link");
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            boost::system::error_code ec;
            while (!stop) {
                bfs::rename(tree + "/victim", tree + "/parked", ec);
                bfs::rename(tree + "/link", tree + "/victim", ec);
                bfs::rename(tree + "/victim", tree + "/link", ec);
                bfs::rename(tree + "/parked", tree + "/victim", ec);
            }
        });
        VxFileSystem::removeAll(vxtest::fromNativePath(tree));
        stop = true;
        swapper.join();
        ASSERT_EQ(vxtest::treeOf(dir.native("outside")), outside) << "round " << round;
        boost::system::error_code ec;
        bfs::remove(tree + "/link", ec);
        bfs::remove(tree + "/victim", ec);
    }
}

/// A random tree of `folders` folders below the native folder `root`, for removal: a few files
/// in each, and at random places links to its files and folders, links to the folder
/// `outside`, links that lead nowhere and FIFOs, with a chain of 40 levels below one of the
/// folders. Returns how many entries there are below `root`; `made` gets the folders.
std::size_t makeRemovalTree(const std::string& root, unsigned seed, int folders,
                            const std::string& outside, std::vector<std::string>* made = nullptr) {
    std::mt19937 random(seed);
    std::vector<std::string> all{root};
    std::size_t entries = 0;
    const auto add = [&](const std::string& folder) {
        ::mkdir(folder.c_str(), 0755);
        all.push_back(folder);
        ++entries;
    };
    for (int i = 0; i < folders; ++i) {
        const std::string folder = all[random() % all.size()] + "/d" + std::to_string(i);
        add(folder);
        const auto files = static_cast<unsigned>(random() % 6);
        for (unsigned f = 0; f < files; ++f) {
            vxtest::writeNativeFile(folder + "/f" + std::to_string(f), "x");
            ++entries;
        }
        switch (random() % 12) {
        case 0:
            vxtest::makeLink(all[random() % all.size()], folder + "/to-folder");
            ++entries;
            break;
        case 1:
            vxtest::makeLink(outside, folder + "/to-outside");
            ++entries;
            break;
        case 2:
            vxtest::makeLink("nowhere", folder + "/dangling");
            ++entries;
            break;
        case 3:
            if (files > 0) {
                vxtest::makeLink("f0", folder + "/to-file");
                ++entries;
            }
            break;
        case 4:
            ::mkfifo((folder + "/fifo").c_str(), 0644);
            ++entries;
            break;
        default:
            break;
        }
    }
    std::string deep = all[all.size() / 2];
    for (int level = 0; level < 40; ++level) {
        deep += "/n";
        add(deep);
        vxtest::writeNativeFile(deep + "/file", "x");
        ++entries;
    }
    if (made)
        *made = all;
    return entries;
}

/// Removes `top` on as many threads as the host allows, with progress counted; "result
/// entries-counted gone|left", and "leak" when a descriptor stayed open.
std::string removeCounted(const VxString& top) {
    const std::size_t before = vxtest::openDescriptorCount();
    vxtest::LastProgress progress;
    const bool removed = VxFileSystem::removeAll(top, progress.watching(vxtest::withThreads(0)));
    const unsigned long long counted = progress.last.entries;
    const bool gone = !bfs::exists(bfs::symlink_status(vxtest::nativeOf(top)));
    return std::string(removed ? "1 " : "0 ") + std::to_string(counted) +
           (gone ? " gone" : " left") + (vxtest::openDescriptorCount() != before ? " leak" : "");
}

TEST(RemoveAll, LargeRandomTreesGoWholeOnWorkersAndSerially) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        for (int i = 0; i < 10; ++i)
            vxtest::writeNativeFile(dir.native("outside/sub/f" + std::to_string(i)), "keep");
        const auto outside = vxtest::treeOf(dir.native("outside"));
        const VxString top = dir / L"top";
        const std::size_t entries =
            makeRemovalTree(dir.native("top"), seed, 1500, dir.native("outside"));
        const std::string expected = "1 " + std::to_string(entries) + " gone";
        // As many threads as the host allows; every entry counted once.
        const vxtest::ChildResult parallel = vxtest::runInChild(
            [&] { return removeCounted(top); }, false, vxtest::kChildWatchdogSeconds);
        ASSERT_TRUE(parallel.completed) << parallel.output;
        EXPECT_EQ(parallel.output, expected);
        // With few descriptors the removal is the serial walk alone.
        makeRemovalTree(dir.native("top"), seed, 1500, dir.native("outside"));
        const vxtest::ChildResult serial = vxtest::runInChild(
            [&] {
                vxtest::limitOpenDescriptors(64);
                return removeCounted(top);
            },
            false, vxtest::kChildWatchdogSeconds);
        ASSERT_TRUE(serial.completed) << serial.output;
        EXPECT_EQ(serial.output, expected);
        EXPECT_EQ(vxtest::treeOf(dir.native("outside")), outside);
    }
}

TEST(RemoveAll, AFailureDeepInALargeTreeGivesTheSerialWalksError) {
    // Without root rights (in a child), in a tree the child made itself: one folder deep in
    // the tree whose entries cannot be removed, one that cannot be read, each in a subtree of
    // its own. Removed on workers and serially (few descriptors), a copy each: false with
    // EACCES, the locked entries kept, and nothing outside the tree touched.
    for (unsigned seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        const vxtest::ChildResult child = vxtest::runUnprivileged([&] {
            for (int i = 0; i < 10; ++i)
                vxtest::writeNativeFile(dir.native("outside/sub/f" + std::to_string(i)), "keep");
            const auto outside = vxtest::treeOf(dir.native("outside"));
            std::string out;
            std::vector<std::string> locked;
            for (const char* name : {"parallel", "serial"}) {
                std::vector<std::string> made;
                makeRemovalTree(dir.native(name), seed, 800, dir.native("outside"), &made);
                const std::string closed = made[made.size() - 10] + "/closed";
                const std::string unreadable = made[made.size() / 3] + "/unreadable";
                vxtest::writeNativeFile(closed + "/kept", "k");
                vxtest::writeNativeFile(unreadable + "/kept", "k");
                ::chmod(closed.c_str(), 0555);
                ::chmod(unreadable.c_str(), 0);
                locked.push_back(closed);
                locked.push_back(unreadable);
            }
            for (const char* name : {"parallel", "serial"}) {
                if (std::string(name) == "serial")
                    vxtest::limitOpenDescriptors(64);
                const bool removed = VxFileSystem::removeAll(
                    vxtest::fromNativePath(dir.native(name)), vxtest::withThreads(0));
                out += std::string(name) + (removed ? " 1 " : " 0 ") +
                       std::to_string(VxFileSystem::lastError().code.value()) + ";";
            }
            for (const std::string& folder : locked)
                ::chmod(folder.c_str(), 0755);
            for (const std::string& folder : locked) {
                if (!bfs::exists(folder + "/kept"))
                    out += " lost " + folder.substr(dir.native().size());
            }
            if (vxtest::treeOf(dir.native("outside")) != outside)
                out += " outside changed";
            return out;
        });
        ASSERT_TRUE(child.completed) << child.output;
        const std::string e = std::to_string(EACCES);
        EXPECT_EQ(child.output, "parallel 0 " + e + ";serial 0 " + e + ";");
    }
}

TEST(RemoveAll, NeverFollowsALinkSwappedInWhileWorkersRun) {
    // A tree large enough for workers, with four folders deep in it that another thread keeps
    // turning into links to `outside` and back, and fixed links to `outside` all over it. In a
    // child, watched.
    TempDir dir;
    for (int i = 0; i < 20; ++i)
        vxtest::writeNativeFile(dir.native("outside/file" + std::to_string(i)), "keep");
    const auto outside = vxtest::treeOf(dir.native("outside"));
    const vxtest::ChildResult child = vxtest::runInChild(
        [&] {
            std::string problems;
            for (int round = 0; round < 10; ++round) {
                const std::string tree = dir.native("tree" + std::to_string(round));
                std::vector<std::string> made;
                makeRemovalTree(tree, 100u + static_cast<unsigned>(round), 300,
                                dir.native("outside"), &made);
                std::vector<std::string> places;
                for (std::size_t i = 1; i <= 4; ++i) {
                    const std::string place = made[made.size() * i / 5];
                    for (int f = 0; f < 50; ++f)
                        vxtest::writeNativeFile(place + "/victim/f" + std::to_string(f), "x");
                    vxtest::makeLink(dir.native("outside"), place + "/link");
                    places.push_back(place);
                }
                std::atomic<bool> stop{false};
                std::thread swapper([&] {
                    boost::system::error_code ec;
                    while (!stop) {
                        for (const std::string& place : places) {
                            bfs::rename(place + "/victim", place + "/parked", ec);
                            bfs::rename(place + "/link", place + "/victim", ec);
                            bfs::rename(place + "/victim", place + "/link", ec);
                            bfs::rename(place + "/parked", place + "/victim", ec);
                        }
                    }
                });
                VxFileSystem::removeAll(vxtest::fromNativePath(tree), vxtest::withThreads(0));
                stop = true;
                swapper.join();
                if (vxtest::treeOf(dir.native("outside")) != outside)
                    return problems + "round " + std::to_string(round) + ": outside changed";
                // What the swapping made the removal leave goes now; never what is outside.
                if (!VxFileSystem::removeAll(vxtest::fromNativePath(tree)))
                    problems += "round " + std::to_string(round) + ": second removal false;";
                if (vxtest::treeOf(dir.native("outside")) != outside)
                    return problems + "round " + std::to_string(round) + ": outside changed";
            }
            return problems;
        },
        false, vxtest::kChildWatchdogSeconds);
    ASSERT_TRUE(child.completed) << child.output;
    EXPECT_EQ(child.output, "");
}

/// Removes `top` on `threads` threads with progress counted, as removeCounted() does.
std::string removeCountedOn(const VxString& top, unsigned threads) {
    const std::size_t before = vxtest::openDescriptorCount();
    vxtest::LastProgress progress;
    const bool removed =
        VxFileSystem::removeAll(top, progress.watching(vxtest::withThreads(threads)));
    const bool gone = !bfs::exists(bfs::symlink_status(vxtest::nativeOf(top)));
    return std::string(removed ? "1 " : "0 ") + std::to_string(progress.last.entries) +
           (gone ? " gone" : " left") + (vxtest::openDescriptorCount() != before ? " leak" : "");
}

TEST(RemoveAll, FoldersSharedByWorkersGoOnceInEveryShapeOfTree) {
    // Shapes in which workers take subtrees of one folder side by side, so that the last walk
    // done in a folder, not always its own, removes it: wide, nested wide, large folders
    // (emptied in inode order) beside small ones, and chains deeper than the folders a walk
    // keeps open. Every entry counted once, all of it gone, no descriptor left open.
    struct Shape {
        const char* name;
        std::function<std::size_t(const std::string&)> make; // gives the entries made
    };
    const auto files = [](const std::string& folder, int count) {
        for (int f = 0; f < count; ++f)
            vxtest::writeNativeFile(folder + "/f" + std::to_string(f), "x");
        return static_cast<std::size_t>(count);
    };
    const Shape shapes[] = {
        {"wide",
         [&](const std::string& top) {
             std::size_t entries = 0;
             for (int i = 0; i < 400; ++i)
                 entries += 1 + files(top + "/w" + std::to_string(i), 4);
             return entries;
         }},
        {"nested wide",
         [&](const std::string& top) {
             std::size_t entries = 0;
             for (int i = 0; i < 20; ++i) {
                 const std::string outer = top + "/o" + std::to_string(i);
                 entries += 1 + files(outer, 3);
                 for (int j = 0; j < 20; ++j)
                     entries += 1 + files(outer + "/i" + std::to_string(j), 3);
             }
             return entries;
         }},
        {"large folders",
         [&](const std::string& top) {
             std::size_t entries = 0;
             for (int i = 0; i < 3; ++i)
                 entries += 1 + files(top + "/large" + std::to_string(i), 1500);
             for (int i = 0; i < 150; ++i)
                 entries += 1 + files(top + "/large1/small" + std::to_string(i), 2);
             return entries;
         }},
        {"deep chains",
         [&](const std::string& top) {
             std::size_t entries = 0;
             for (int i = 0; i < 30; ++i) {
                 std::string deep = top + "/c" + std::to_string(i);
                 for (int level = 0; level < 40; ++level) {
                     entries += 1 + files(deep, 1);
                     if (level % 8 == 0)
                         entries += 1 + files(deep + "/branch", 2);
                     deep += "/n";
                 }
             }
             return entries;
         }},
    };
    TempDir dir;
    for (int i = 0; i < 10; ++i)
        vxtest::writeNativeFile(dir.native("outside/f" + std::to_string(i)), "keep");
    const auto outside = vxtest::treeOf(dir.native("outside"));
    const vxtest::ChildResult child = vxtest::runInChild(
        [&] {
            std::string problems;
            for (const Shape& shape : shapes) {
                for (unsigned threads : {2u, 3u, 0u}) {
                    for (int round = 0; round < 2; ++round) {
                        ::mkdir(dir.native("top").c_str(), 0755);
                        const std::size_t entries = shape.make(dir.native("top"));
                        const std::string got = removeCountedOn(dir / L"top", threads);
                        const std::string expected = "1 " + std::to_string(entries) + " gone";
                        if (got != expected)
                            problems += std::string(shape.name) + " on " + std::to_string(threads) +
                                        ": " + got + ";";
                        vxtest::removeTree(dir.native("top"));
                    }
                }
            }
            if (vxtest::treeOf(dir.native("outside")) != outside)
                problems += "outside changed";
            return problems;
        },
        false, vxtest::kChildWatchdogSeconds);
    ASSERT_TRUE(child.completed) << child.output;
    EXPECT_EQ(child.output, "");
}

TEST(RemoveAll, AFolderThatGainsEntriesWhileWorkersRemoveItStaysAndIsNamed) {
    // Another thread keeps creating files in one folder deep in a tree that workers remove.
    // The removal ends; when it fails, the failure is that folder's (not empty), and with
    // keepGoing all but that folder, what it holds and the folders above it is gone.
    TempDir dir;
    for (int i = 0; i < 10; ++i)
        vxtest::writeNativeFile(dir.native("outside/f" + std::to_string(i)), "keep");
    const auto outside = vxtest::treeOf(dir.native("outside"));
    const vxtest::ChildResult child = vxtest::runInChild(
        [&] {
            std::string problems;
            int failures = 0;
            for (int round = 0; round < 8; ++round) {
                const bool keepGoing = round % 2 == 1;
                const std::string tree = dir.native("tree");
                ::mkdir(tree.c_str(), 0755);
                std::vector<std::string> made;
                makeRemovalTree(tree, 200u + static_cast<unsigned>(round), 600,
                                dir.native("outside"), &made);
                const std::string busy = made[made.size() * 2 / 3] + "/busy";
                for (int f = 0; f < 40; ++f)
                    vxtest::writeNativeFile(busy + "/old" + std::to_string(f), "x");
                std::atomic<bool> stop{false};
                std::thread creator([&] {
                    for (unsigned n = 0; !stop; ++n) {
                        const int fd = ::open((busy + "/new" + std::to_string(n % 5000)).c_str(),
                                              O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                        if (fd >= 0)
                            ::close(fd);
                    }
                });
                VxTreeOptions options = vxtest::withThreads(0);
                options.keepGoing = keepGoing;
                const bool removed = VxFileSystem::removeAll(vxtest::fromNativePath(tree), options);
                const VxFileError error = VxFileSystem::lastError();
                stop = true;
                creator.join();
                const std::string at = "round " + std::to_string(round) + ": ";
                if (removed) {
                    if (bfs::exists(tree))
                        problems += at + "true, and the tree is still there;";
                } else {
                    ++failures;
                    if (error.code.value() != ENOTEMPTY || vxtest::nativeOf(error.path) != busy)
                        problems += at + "failed with " + error.code.message() + " at " +
                                    vxtest::nativeOf(error.path) + ";";
                    if (keepGoing) {
                        for (bfs::recursive_directory_iterator it(tree), end; it != end; ++it) {
                            const std::string full = it->path().string();
                            if (full.compare(0, busy.size(), busy) != 0 &&
                                busy.compare(0, full.size() + 1, full + "/") != 0)
                                problems += at + "left " + full + ";";
                        }
                    }
                }
                vxtest::removeTree(tree);
                if (vxtest::treeOf(dir.native("outside")) != outside)
                    return problems + at + "outside changed";
            }
            if (failures == 0)
                problems += "the folder never gained an entry in time";
            return problems;
        },
        false, vxtest::kChildWatchdogSeconds);
    ASSERT_TRUE(child.completed) << child.output;
    EXPECT_EQ(child.output, "");
}

TEST(RemoveAll, AFolderMovedOutWhileWorkersRemoveItIsNeverRemovedWhereItWent) {
    // Another thread moves a large subtree out of the tree into `outside`, under the same
    // name, once the removal has begun in it. What the workers had open inside it they may
    // still empty, but the folder itself is never removed from `outside` (its parent there is
    // not the folder it was found in), and nothing else there is touched.
    TempDir dir;
    const vxtest::ChildResult child = vxtest::runInChild(
        [&] {
            std::string problems;
            for (int round = 0; round < 6; ++round) {
                const std::string at = "round " + std::to_string(round) + ": ";
                const std::string moved = dir.native("outside/mid");
                vxtest::removeTree(dir.native("outside"));
                for (int i = 0; i < 10; ++i)
                    vxtest::writeNativeFile(dir.native("outside/keep/f" + std::to_string(i)),
                                            "keep");
                const auto kept = vxtest::treeOf(dir.native("outside/keep"));
                const std::string tree = dir.native("tree");
                for (const char* part : {"", "/first", "/mid", "/last"})
                    ::mkdir((tree + part).c_str(), 0755);
                makeRemovalTree(tree + "/first", 300u + static_cast<unsigned>(round), 400,
                                dir.native("outside/keep"));
                makeRemovalTree(tree + "/mid", 400u + static_cast<unsigned>(round), 800,
                                dir.native("outside/keep"));
                makeRemovalTree(tree + "/last", 500u + static_cast<unsigned>(round), 400,
                                dir.native("outside/keep"));
                for (int i = 0; i < 50; ++i)
                    vxtest::writeNativeFile(tree + "/mid/s" + std::to_string(i), "s");
                std::thread mover([&] {
                    // Once the removal is under way in it (a file of it went).
                    const auto begun = [&] {
                        struct stat st {};
                        for (int i = 0; i < 50; ++i) {
                            if (::lstat((tree + "/mid/s" + std::to_string(i)).c_str(), &st) != 0)
                                return true;
                        }
                        return false;
                    };
                    for (int wait = 0; wait < 100000 && !begun(); ++wait)
                        std::this_thread::yield();
                    ::rename((tree + "/mid").c_str(), moved.c_str());
                });
                VxFileSystem::removeAll(vxtest::fromNativePath(tree), vxtest::withThreads(0));
                mover.join();
                struct stat st {};
                if (::lstat(moved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                    problems += at + "the moved folder was removed;";
                if (vxtest::treeOf(dir.native("outside/keep")) != kept)
                    problems += at + "outside changed;";
                vxtest::removeTree(tree);
            }
            return problems;
        },
        false, vxtest::kChildWatchdogSeconds);
    ASSERT_TRUE(child.completed) << child.output;
    EXPECT_EQ(child.output, "");
}

TEST(RemoveAll, AFolderMovedAwayWhileTheWalkIsFarBelowItEndsTheRemovalThere) {
    // A chain deeper than the folders a walk keeps open, with files at its bottom. While the
    // removal is at the bottom, the chain's third folder is moved out of the tree and a folder
    // of that name, holding a canary, is put in its place. The folders above the bottom were
    // closed on the way down; on the way up the moved folder's parent is opened again only
    // through ".." of it, which now is `outside`: the removal ends there with EBUSY. What it
    // had open inside the moved folder it may still empty, but the moved folder itself, the
    // folder in its old place and the rest of `outside` stay.
    //
    // The removal's progress is told on its own thread: until some of the bottom's files are
    // gone it waits past the progress interval each time, so that it is told again at the
    // walk's next folder or next few entries, and once they are going it moves the folder.
    struct MoveAtTheBottom : Tavrin::Voxmere::Foundation::IVxTreeProgress {
        int bottom = -1; // open
        int files = 0;
        std::function<void()> move;
        bool moved = false;
        bool onProgress(const Tavrin::Voxmere::Foundation::VxTreeProgress&) override {
            if (moved)
                return true;
            int there = 0;
            for (int i = 0; i < files; ++i) {
                struct stat st {};
                there += ::fstatat(bottom, ("f" + std::to_string(i)).c_str(), &st, 0) == 0;
            }
            if (there == files) {
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
            } else if (there > 0) {
                move();
                moved = true;
            }
            return true;
        }
    };
    TempDir dir;
    const vxtest::ChildResult child = vxtest::runInChild(
        [&] {
            constexpr int kDepth = 20;
            constexpr int kBottomFiles = 2000;
            const std::string tree = dir.native("tree");
            const std::string outside = dir.native("outside");
            vxtest::writeNativeFile(outside + "/keep", "keep");
            std::string bottom = tree;
            ::mkdir(tree.c_str(), 0755);
            for (int level = 1; level <= kDepth; ++level) {
                bottom += "/c" + std::to_string(level);
                ::mkdir(bottom.c_str(), 0755);
            }
            for (int i = 0; i < kBottomFiles; ++i)
                vxtest::writeNativeFile(bottom + "/f" + std::to_string(i), "f");
            const std::string third = tree + "/c1/c2/c3";
            MoveAtTheBottom progress;
            progress.bottom = ::open(bottom.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            progress.files = kBottomFiles;
            progress.move = [&] {
                ::rename(third.c_str(), (outside + "/c3").c_str());
                ::mkdir(third.c_str(), 0755);
                vxtest::writeNativeFile(third + "/canary", "canary");
            };
            VxTreeOptions options;
            options.progress = &progress;
            const bool removed = VxFileSystem::removeAll(vxtest::fromNativePath(tree), options);
            const VxFileError error = VxFileSystem::lastError();
            ::close(progress.bottom);
            std::string problems;
            if (!progress.moved)
                problems += "never told while at the bottom;";
            if (removed || error.code != std::errc::device_or_resource_busy)
                problems += "not ended with EBUSY (" + std::to_string(removed) + ", " +
                            std::to_string(error.code.value()) + ");";
            if (vxtest::readNativeFile(third + "/canary") != "canary")
                problems += "the folder in the old place went;";
            struct stat st {};
            if (::lstat((outside + "/c3").c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                problems += "the moved folder was removed;";
            if (vxtest::readNativeFile(outside + "/keep") != "keep")
                problems += "outside changed;";
            return problems;
        },
        false, vxtest::kChildWatchdogSeconds);
    ASSERT_TRUE(child.completed) << child.output;
    EXPECT_EQ(child.output, "");
}

TEST(Rename, MovesAFileToAnotherFileSystem) {
    TempDir dir;
    const std::string other = "/dev/shm";
    struct stat here, there;
    if (::stat(dir.native().c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at " << other;
    const std::string target =
        other + "/vxtest-" + static_cast<const char*>(VxString(VxUUID().getWString()));
    const VxString file = dir.file(L"file.txt", "contents");
    VxFileSystem::modifyLastWriteTime(file, 86400);
    EXPECT_TRUE(VxFileSystem::rename(file, vxtest::fromNativePath(target)));
    EXPECT_FALSE(bfs::exists(dir.native("file.txt")));
    EXPECT_EQ(vxtest::readNativeFile(target), "contents");
    EXPECT_EQ(bfs::last_write_time(target), 86400);

    // A folder does not move across file systems (as on Windows).
    dir.file(L"folder\\inside.txt", "i");
    EXPECT_FALSE(VxFileSystem::rename(dir / L"folder", vxtest::fromNativePath(target + ".d")));
    EXPECT_EQ(vxtest::readNativeFile(dir.native("folder/inside.txt")), "i");
    EXPECT_FALSE(bfs::exists(target + ".d"));
    bfs::remove(target);
}

TEST(Changing, OddNamesAreLikeAnyOther) {
    // Names that are not UTF-8 and names holding a backslash byte.
    const std::string names[] = {"bad\xFF\xFE", "back\\slash", "mixed\xC0\\\xAF"};
    for (const std::string& name : names) {
        TempDir dir;
        const VxString folder = vxtest::fromNativePath(dir.native(name));
        EXPECT_TRUE(VxFileSystem::createDirectory(folder, false)) << name;
        EXPECT_TRUE(VxFileSystem::createDirectory(
            vxtest::fromNativePath(dir.native(name + "/" + name + "/" + name)), true));
        vxtest::writeNativeFile(dir.native(name + "/" + name + "/f" + name), "x");
        EXPECT_TRUE(bfs::is_directory(dir.native(name + "/" + name + "/" + name)));

        const VxString renamed = vxtest::fromNativePath(dir.native("r" + name));
        EXPECT_TRUE(VxFileSystem::rename(folder, renamed)) << name;
        EXPECT_TRUE(bfs::is_directory(dir.native("r" + name + "/" + name)));

        vxtest::writeNativeFile(dir.native("file" + name), "y");
        EXPECT_TRUE(VxFileSystem::remove(vxtest::fromNativePath(dir.native("file" + name))));
        EXPECT_TRUE(VxFileSystem::setWritePermissions(renamed, true));
        EXPECT_TRUE(VxFileSystem::removeAll(renamed)) << name;
        EXPECT_TRUE(bfs::is_empty(dir.native())) << name;
    }
}

TEST(Changing, AccessDenied) {
    TempDir dir;
    dir.folder(L"closed");
    dir.file(L"tree\\locked\\kept.txt", "k");
    dir.file(L"tree\\other.txt", "o");
    dir.file(L"rootfile.txt", "r");
    ::chmod(dir.native("closed").c_str(), 0555);
    ::chmod(dir.native("tree").c_str(), 0777);
    ::chmod(dir.native("tree/other.txt").c_str(), 0666);
    ::chmod(dir.native("tree/locked").c_str(), 0555);
    const vxtest::ChildResult result = vxtest::runUnprivileged([&] {
        std::string out;
        out += VxFileSystem::createDirectory(dir / L"closed\\new", false) ? "1" : "0";
        out += VxFileSystem::createDirectory(dir / L"closed\\a\\b", true) ? "1" : "0";
        out += VxFileSystem::removeAll(dir / L"tree") ? "1" : "0";
        out += VxFileSystem::rename(dir / L"rootfile.txt", dir / L"closed\\moved.txt") ? "1" : "0";
        // Changing the permissions of root's file fails, and the result is still true.
        out += VxFileSystem::setWritePermissions(dir / L"rootfile.txt", false) ? "1" : "0";
        return out;
    });
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "00001");
    EXPECT_TRUE(bfs::is_empty(dir.native("closed")));
    EXPECT_EQ(vxtest::readNativeFile(dir.native("tree/locked/kept.txt")), "k");
    EXPECT_FALSE(VxFileSystem::isReadOnly(dir / L"rootfile.txt"));
}

#endif

} // namespace
