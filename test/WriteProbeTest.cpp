// Whether files can really be created in a folder: the probe, on real folders.
#include "support/ChangeSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <regex>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;
using vxtest::treeOf;
namespace bfs = boost::filesystem;

// Compares a snapshot of names, kinds and contents taken before the probes with one taken after,
// so a probe file left behind or a changed entry fails the test. The three spellings cover a plain
// name, a trailing separator and a forward slash.
TEST(CanWriteDirectory, AWritableFolderIsLeftAsItWas) {
    TempDir dir;
    dir.file(L"folder\\existing.txt", "e");
    dir.folder(L"folder\\sub");
    const auto before = treeOf(dir.native("folder"));
    EXPECT_TRUE(VxFileSystem::canWriteDirectory(dir / L"folder"));
    EXPECT_TRUE(VxFileSystem::canWriteDirectory(dir / L"folder\\"));
    EXPECT_TRUE(VxFileSystem::canWriteDirectory(dir / L"folder/sub"));
    EXPECT_EQ(treeOf(dir.native("folder")), before);
}

// A refused path must also stay untouched: the second snapshot would show a missing folder that
// the probe had created, or a file it had overwritten.
TEST(CanWriteDirectory, FilesAndMissingPathsAreNotFolders) {
    TempDir dir;
    const VxString file = dir.file(L"file.txt", "f");
    const auto before = treeOf(dir.native());
    EXPECT_FALSE(VxFileSystem::canWriteDirectory(file));
    EXPECT_FALSE(VxFileSystem::canWriteDirectory(dir / L"missing"));
    EXPECT_FALSE(VxFileSystem::canWriteDirectory(VxString()));
    EXPECT_EQ(treeOf(dir.native()), before);
}

#if !defined(_WIN32)

TEST(CanWriteDirectory, FollowsALinkToAFolder) {
    TempDir dir;
    dir.folder(L"target");
    // The link text is relative, so it resolves against the folder that holds the link, not
    // against the working folder.
    bfs::create_symlink("target", dir.native("link"));
    EXPECT_TRUE(VxFileSystem::canWriteDirectory(dir / L"link"));
    EXPECT_TRUE(bfs::is_empty(dir.native("target")));
}

TEST(CanWriteDirectory, AFolderWithoutWritePermission) {
    TempDir dir;
    dir.folder(L"closed");
    dir.folder(L"open");
    ::chmod(dir.native("closed").c_str(), 0555);
    ::chmod(dir.native("open").c_str(), 0777);
    // Root passes over permission bits, so the probes run in an unprivileged child and report
    // through its output string. The closed folder is asked first: mode 0555 gives "0", mode 0777
    // gives "1", hence "01".
    const vxtest::ChildResult result = vxtest::runUnprivileged([&] {
        return std::string(VxFileSystem::canWriteDirectory(dir / L"closed") ? "1" : "0") +
               (VxFileSystem::canWriteDirectory(dir / L"open") ? "1" : "0");
    });
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "01");
    EXPECT_TRUE(bfs::is_empty(dir.native("closed")));
    EXPECT_TRUE(bfs::is_empty(dir.native("open")));
}

TEST(CanWriteDirectory, AProbeThatCannotBeRemovedStaysAndCounts) {
    // In an append-only folder files can be created but not removed.
    TempDir dir;
    dir.folder(L"keeps");
    std::map<std::string, std::string> after;
    bool result = false;
    {
        // The inner block ends the append-only state before the TempDir is destroyed, which could
        // not delete the kept file otherwise. The snapshot is therefore taken inside the block and
        // checked after it.
        const vxtest::UndeletableFolder keeps(dir.native("keeps"));
        ASSERT_EQ(keeps.error(), "");
        result = VxFileSystem::canWriteDirectory(dir / L"keeps");
        after = treeOf(dir.native("keeps"));
    }
    EXPECT_TRUE(result);
    ASSERT_EQ(after.size(), 1u);
    const std::regex identifier("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(after.begin()->first, identifier)) << after.begin()->first;
    EXPECT_EQ(after.begin()->second, "file:HELLO, WORLD!\n");
    // Thirteen characters and the newline make 14 bytes.
    EXPECT_EQ(bfs::file_size(dir.native("keeps/" + after.begin()->first)), 14u);
}

#endif

} // namespace
