// Copies that never write outside their destination, removals that remove only what they name,
// and copies that keep what they replace: on real folders, with canaries beside everything a
// test may touch. POSIX only; every test that could hang runs under a watchdog.
#include "support/ChangeSupport.h"
#include "support/FaultSupport.h"
#include "support/TestSupport.h"
#include "support/TreeSupport.h"

#include "internal/Diagnostics.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#if !defined(_WIN32)

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;
using vxtest::treeOf;
using Tree = std::map<std::string, std::string>;
namespace bfs = boost::filesystem;
namespace diag = Tavrin::Voxmere::Foundation::detail;
using vxtest::ScopedTmpfs;

std::vector<std::string> namesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (bfs::directory_iterator it(folder), end; it != end; ++it)
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// -------------------------------------------------------------------------------------------
// The tree copy never follows a link inside its destination.

struct DestinationLinkCase {
    const char* what;
    const char* entry;  ///< in dst, where the copy puts a file or folder of src
    const char* target; ///< the link's target, relative to dst's folders
    bool folder;        ///< the source entry is a folder (else a file)
    bool failsWithout;  ///< the copy gives false without overwrite too
};

const DestinationLinkCase kDestinationLinks[] = {
    {"a link to a folder outside where a folder goes", "sub", "../canary", true, true},
    {"a dangling link where a folder goes", "sub", "../outside/made", true, true},
    {"a link to a folder outside, one level down", "deep/sub", "../../canary", true, true},
    {"a link to a file outside where a file goes", "file", "../canary/f1", false, false},
    {"a dangling link where a file goes", "file", "../outside/made", false, false},
    {"a dangling link where a file goes, one level down", "deep/file", "../../outside/made", false,
     false},
};

TEST(DestinationLinks, TheTreeCopyNeverWritesThroughThem) {
    for (const DestinationLinkCase& c : kDestinationLinks) {
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (overwrite ? ", overwrite" : ""));
            TempDir dir;
            const std::string entry = c.entry;
            const std::string parent =
                entry.find('/') == std::string::npos ? "" : entry.substr(0, entry.find('/') + 1);
            dir.file(L"canary\\f0", "canary f0");
            dir.file(L"canary\\f1", "canary f1");
            dir.folder(L"outside");
            dir.file(L"src\\before.txt", "before");
            dir.file(L"src\\zafter.txt", "after");
            if (c.folder) {
                vxtest::writeNativeFile(dir.native("src/" + entry + "/f0"), "new f0");
                vxtest::writeNativeFile(dir.native("src/" + entry + "/f1"), "new f1");
            } else {
                vxtest::writeNativeFile(dir.native("src/" + entry), "new file");
            }
            ASSERT_TRUE(bfs::create_directories(dir.native("dst/" + parent)));
            vxtest::makeLink(c.target, dir.native("dst/" + entry));
            const Tree canary = treeOf(dir.native("canary"));

            const vxtest::WatchedResult result = vxtest::runWithWatchdog(60, [&] {
                return std::string(
                    VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", overwrite)
                        ? "1"
                        : "0");
            });
            ASSERT_TRUE(result.finished) << result.output;
            EXPECT_EQ(result.output, overwrite || c.failsWithout ? "0" : "1");
            // Nothing outside the destination changed, the link is as it was, and the walk
            // went on with the other entries.
            EXPECT_EQ(treeOf(dir.native("canary")), canary);
            EXPECT_TRUE(treeOf(dir.native("outside")).empty());
            const Tree copy = treeOf(dir.native("dst"));
            EXPECT_EQ(copy.at(entry), std::string("link->") + c.target);
            EXPECT_EQ(copy.at("before.txt"), "file:before");
            EXPECT_EQ(copy.at("zafter.txt"), "file:after");
            EXPECT_EQ(treeOf(dir.native()).count("outside/made"), 0u);
        }
    }
}

struct CopyFileLinkCase {
    const char* what;
    const char* target; ///< of the link "to" beside the source
    bool overwrite;
    bool copied;
    const char* written; ///< what the link's target holds afterwards, or "<missing>"
};

const CopyFileLinkCase kCopyFileLinks[] = {
    {"onto a link to a file, overwrite", "existing", true, true, "new"},
    {"onto a link to a file", "existing", false, false, "old"},
    {"onto a dangling link, overwrite", "made", true, false, "<missing>"},
    {"onto a dangling link", "made", false, false, "<missing>"},
    {"onto a dangling link into a missing folder", "nowhere/made", true, false, "<missing>"},
};

TEST(DestinationLinks, CopyFileWritesThroughALinkOnlyToAnExistingFile) {
    for (const CopyFileLinkCase& c : kCopyFileLinks) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.file(L"source.txt", "new");
        dir.file(L"existing", "old");
        vxtest::makeLink(c.target, dir.native("to"));
        EXPECT_EQ(VxFileSystem::copyFile(dir / L"source.txt", dir / L"to", c.overwrite), c.copied);
        EXPECT_EQ(vxtest::contentsOrMissing(dir.native(c.target)), c.written);
        EXPECT_EQ(treeOf(dir.native()).at("to"), std::string("link->") + c.target);
        EXPECT_EQ(vxtest::readNativeFile(dir.native("source.txt")), "new");
    }
}

// -------------------------------------------------------------------------------------------
// A removal removes only what it names: never through "." or "..".

TEST(DotOperands, RelativeToTheWorkingFolderNothingIsRemoved) {
    // The child works in top/cur, beside canaries; every operand ends in a dot element, and
    // "..." (a name like any on POSIX) is removed as the control.
    const wchar_t* const operands[] = {
        L".",         L"..",
        L"./",        L"../",
        L".\\",       L"..\\",
        L"sub\\..",   L"sub/.",
        L"sub//..",   L"sub/./..",
        L"sub/../",   L"sub\\.\\",
        L"../cur/..", L"sub/inner/../..",
    };
    TempDir dir;
    dir.file(L"top\\canary-a.txt", "a");
    dir.file(L"top\\sibling\\canary.txt", "s");
    dir.file(L"top\\zz-canary.txt", "z");
    dir.file(L"top\\cur\\f.txt", "f");
    dir.file(L"top\\cur\\sub\\g.txt", "g");
    dir.file(L"top\\cur\\sub\\inner\\h.txt", "h");
    dir.file(L"top\\cur\\...\\dots.txt", "d");
    const Tree before = treeOf(dir.native());
    const vxtest::WatchedResult result = vxtest::runWithWatchdog(60, [&] {
        if (::chdir(dir.native("top/cur").c_str()) != 0)
            return std::string("chdir failed");
        std::string out;
        for (const wchar_t* operand : operands) {
            const VxString path(operand);
            diag::clearFailure();
            const bool all = VxFileSystem::removeAll(path);
            const int error = diag::lastFailure().code.value();
            const bool one = VxFileSystem::remove(path);
            if (all || one || error != EINVAL)
                out += vxtest::nativeOf(path) + " not refused; ";
        }
        out += VxFileSystem::removeAll(VxString(L"...")) ? "dots removed" : "dots kept";
        return out;
    });
    ASSERT_TRUE(result.finished) << result.output;
    EXPECT_EQ(result.output, "dots removed");
    Tree expected = before;
    expected.erase("top/cur/...");
    expected.erase("top/cur/.../dots.txt");
    EXPECT_EQ(treeOf(dir.native()), expected);
}

// -------------------------------------------------------------------------------------------
// A move to another volume that cannot remove its source says so.

struct StuckSourceCase {
    const char* what;
    const char* existing; ///< what the destination holds before, or null
};

TEST(MoveAcrossVolumes, ASourceThatCannotBeRemovedMakesItFalseAndTheCopyStays) {
    // The source lies on a tmpfs remounted read-only: the copy to the other file system is
    // made, the source cannot be unlinked, and rename gives false with EROFS.
    const StuckSourceCase cases[] = {{"to a new file", nullptr},
                                     {"replacing a file", "old destination"}};
    for (const StuckSourceCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ScopedTmpfs disk(dir.native("ro"), 1024 * 1024);
        ASSERT_TRUE(disk.mounted()) << disk.error();
        vxtest::writeNativeFile(dir.native("ro/moved.txt"), "moving");
        vxtest::writeNativeFile(dir.native("ro/canary.txt"), "canary");
        if (c.existing)
            vxtest::writeNativeFile(dir.native("target.txt"), c.existing);
        ASSERT_EQ(::mount("tmpfs", disk.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
                  0)
            << std::strerror(errno);
        diag::clearFailure();
        EXPECT_FALSE(VxFileSystem::rename(dir / L"ro\\moved.txt", dir / L"target.txt"));
        EXPECT_EQ(diag::lastFailure().code.value(), EROFS);
        EXPECT_EQ(vxtest::readNativeFile(dir.native("target.txt")), "moving");
        EXPECT_EQ(treeOf(disk.path()),
                  (Tree{{"canary.txt", "file:canary"}, {"moved.txt", "file:moving"}}));
        EXPECT_EQ(namesOf(dir.native()), (std::vector<std::string>{"ro", "target.txt"}));
    }
}

} // namespace

#endif
