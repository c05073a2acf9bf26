// Questions about one entry, on a real folder.
#include "support/TestSupport.h"
#include "support/WindowsSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

namespace {

using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;
namespace bfs = boost::filesystem;

// Queries on an entry that is not there fail without throwing: the yes/no questions, isEmpty among
// them, answer false, and the size and time answer -1, which keeps them apart from a real 0. The
// last path has a missing parent as well as a missing name.
TEST(StatusQueries, EmptyAndMissingPaths) {
    TempDir dir;
    for (const VxString& path : {VxString(), dir / L"missing", dir / L"missing\\deeper"}) {
        EXPECT_FALSE(VxFileSystem::exists(path));
        EXPECT_FALSE(VxFileSystem::isFile(path));
        EXPECT_FALSE(VxFileSystem::isDirectory(path));
        EXPECT_FALSE(VxFileSystem::isEmpty(path));
        EXPECT_FALSE(VxFileSystem::isReadOnly(path));
        EXPECT_EQ(VxFileSystem::fileSize(path), -1);
        EXPECT_EQ(VxFileSystem::lastWriteTime(path), -1);
        EXPECT_FALSE(VxFileSystem::modifyLastWriteTime(path, 86400));
    }
    // The refused time change must not have created the entry as a side effect.
    EXPECT_FALSE(bfs::exists(dir.native("missing")));
}

TEST(StatusQueries, FilesAndFolders) {
    TempDir dir;
    const VxString ten = dir.file(L"ten.bin", "0123456789");
    const VxString empty = dir.file(L"empty.bin");
    const VxString folder = dir.folder(L"sub");
    dir.file(L"hidden\\.dotfile");

    EXPECT_TRUE(VxFileSystem::isFile(ten));
    EXPECT_FALSE(VxFileSystem::isDirectory(ten));
    EXPECT_EQ(VxFileSystem::fileSize(ten), 10);
    EXPECT_FALSE(VxFileSystem::isEmpty(ten));
    EXPECT_EQ(VxFileSystem::fileSize(empty), 0);
    EXPECT_TRUE(VxFileSystem::isEmpty(empty));
    EXPECT_TRUE(VxFileSystem::isDirectory(folder));
    EXPECT_EQ(VxFileSystem::fileSize(folder), -1);
    EXPECT_TRUE(VxFileSystem::isEmpty(folder));
    // The folder's one entry starts with a dot, so a listing that skipped such names would wrongly
    // call it empty.
    EXPECT_FALSE(VxFileSystem::isEmpty(dir / L"hidden"));

    VxBuffer<VxString> paths;
    paths.append(ten);
    paths.append(dir / L"missing");
    paths.append(folder);
    paths.append(empty);
    // The sum over a list leaves out entries without a size. The missing path and the folder each
    // answer -1 on their own, so adding the raw answers would give 10 - 1 - 1 + 0 = 8 instead of
    // 10.
    EXPECT_EQ(VxFileSystem::fileSize(paths), 10);
    EXPECT_EQ(VxFileSystem::fileSize(VxBuffer<VxString>()), 0);
}

TEST(StatusQueries, ForwardSlashesReachTheDisk) {
    TempDir dir;
    dir.file(L"a\\b.txt", "xy");
    std::wstring slashed(dir.path().view());
    for (wchar_t& c : slashed)
        if (c == L'\\')
            c = L'/';
    slashed += L"/a/b.txt";
    EXPECT_EQ(VxFileSystem::fileSize(VxString(slashed.c_str())), 2);
}

TEST(StatusQueries, LastWriteTimeRoundTrips) {
    TempDir dir;
    const VxString file = dir.file(L"t.txt", "x");
    const VxString folder = dir.folder(L"d");
    EXPECT_GT(VxFileSystem::lastWriteTime(file), 0);
    // The time read back must equal the one written exactly, for a folder as well as for a file.
    EXPECT_TRUE(VxFileSystem::modifyLastWriteTime(file, 86400));
    EXPECT_EQ(VxFileSystem::lastWriteTime(file), 86400);
    EXPECT_TRUE(VxFileSystem::modifyLastWriteTime(folder, 1000000000));
    EXPECT_EQ(VxFileSystem::lastWriteTime(folder), 1000000000);
}

TEST(StatusQueries, ReadOnlyIsTheOwnerWriteBit) {
    TempDir dir;
    const VxString file = dir.file(L"r.txt", "x");
    const VxString folder = dir.folder(L"ro");
    EXPECT_FALSE(VxFileSystem::isReadOnly(file));
    // Without an add or remove flag, permissions() replaces the whole mode, so the owner's write
    // bit goes away. The folder keeps its execute bit and can still be searched.
    bfs::permissions(dir.native("r.txt"), bfs::perms::owner_read | bfs::perms::group_read);
    bfs::permissions(dir.native("ro"), bfs::perms::owner_read | bfs::perms::owner_exe);
    EXPECT_TRUE(VxFileSystem::isReadOnly(file));
#if defined(_WIN32)
    // The answer is the folder's read-only attribute, which Wine does not keep on folders.
    EXPECT_EQ(VxFileSystem::isReadOnly(folder), vxtest::windows::hasReadOnlyAttribute(folder));
#else
    EXPECT_TRUE(VxFileSystem::isReadOnly(folder));
#endif
}

#if !defined(_WIN32)

TEST(StatusQueries, LinksAreFollowed) {
    TempDir dir;
    dir.file(L"target.txt", "abc");
    dir.folder(L"target-dir");
    // A relative link target is resolved from the folder that holds the link, so these names need
    // no path in front.
    bfs::create_symlink("target.txt", dir.native("to-file"));
    bfs::create_symlink("target-dir", dir.native("to-dir"));
    bfs::create_symlink("nowhere", dir.native("dangling"));

    EXPECT_TRUE(VxFileSystem::exists(dir / L"to-file"));
    EXPECT_TRUE(VxFileSystem::isFile(dir / L"to-file"));
    EXPECT_FALSE(VxFileSystem::isDirectory(dir / L"to-file"));
    EXPECT_EQ(VxFileSystem::fileSize(dir / L"to-file"), 3);
    EXPECT_TRUE(VxFileSystem::isDirectory(dir / L"to-dir"));
    // A link whose target is missing answers like a missing path, since the question is put to the
    // target and not to the link.
    EXPECT_FALSE(VxFileSystem::exists(dir / L"dangling"));
    EXPECT_FALSE(VxFileSystem::isFile(dir / L"dangling"));
    EXPECT_EQ(VxFileSystem::fileSize(dir / L"dangling"), -1);
}

TEST(StatusQueries, AFolderThatCannotBeListedCountsAsEmpty) {
    TempDir dir;
    dir.file(L"closed\\inside.txt", "x");
    // Write permission alone allows neither listing nor searching the folder.
    bfs::permissions(dir.native("closed"), bfs::perms::owner_write);
    const VxString closed = dir / L"closed";
    // A privileged user could list the folder whatever its mode, so the questions are asked by an
    // unprivileged child that reports its answers as text.
    const vxtest::ChildResult result = vxtest::runUnprivileged([&] {
        return std::string(VxFileSystem::isDirectory(closed) ? "dir " : "") +
               (VxFileSystem::isEmpty(closed) ? "empty" : "not-empty");
    });
    ASSERT_TRUE(result.completed) << result.output;
    // Not owner: cannot even search the folder, but its own status is readable.
    EXPECT_EQ(result.output, "dir empty");
}

#endif

} // namespace
