// Copying one entry, one file and whole folder trees, on real folders.
#include "support/ChangeSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;
using vxtest::treeOf;
using Tree = std::map<std::string, std::string>;
namespace bfs = boost::filesystem;

// Unlike copyFile, copy takes no overwrite flag, so anything already at the destination is a
// refusal. Refusals here are reported by returning false; an exception would fail the test.
TEST(Copy, OnlyOntoNothing) {
    TempDir dir;
    const VxString file = dir.file(L"file.txt", "new");
    dir.file(L"existing.txt", "old");
    dir.folder(L"existing-folder");
    EXPECT_FALSE(VxFileSystem::copy(file, dir / L"existing.txt"));
    // A folder as destination does not mean "copy into this folder": the call fails, and the
    // emptiness check below shows that nothing was put inside.
    EXPECT_FALSE(VxFileSystem::copy(file, dir / L"existing-folder"));
    EXPECT_FALSE(VxFileSystem::copy(dir / L"missing", dir / L"nothing"));
    EXPECT_FALSE(VxFileSystem::copy(file, file));
    EXPECT_EQ(vxtest::readNativeFile(dir.native("existing.txt")), "old");
    EXPECT_TRUE(bfs::is_empty(dir.native("existing-folder")));
    EXPECT_FALSE(bfs::exists(dir.native("nothing")));

    // The same source succeeds onto a free name, which shows that the refusals above came from the
    // destinations and not from an unusable source file.
    EXPECT_TRUE(VxFileSystem::copy(file, dir / L"copy.txt"));
    EXPECT_EQ(vxtest::readNativeFile(dir.native("copy.txt")), "new");
}

TEST(Copy, AFolderIsCopiedOneLevelDeep) {
    TempDir dir;
    dir.file(L"folder\\top.txt", "t");
    dir.file(L"folder\\sub\\below.txt", "b");
    EXPECT_TRUE(VxFileSystem::copy(dir / L"folder", dir / L"copy"));
    // treeOf maps each path below the folder, written with forward slashes, to "dir" or to "file:"
    // plus the contents. The comparison is exact, so sub must arrive as an empty folder: a
    // "sub/below.txt" entry would fail the test.
    EXPECT_EQ(treeOf(dir.native("copy")), (Tree{{"top.txt", "file:t"}, {"sub", "dir"}}));
}

TEST(CopyFile, OverwritesOnlyWhenAsked) {
    TempDir dir;
    const VxString source = dir.file(L"source.txt", "new contents");
    const VxString target = dir.file(L"target.txt", "old");
    EXPECT_FALSE(VxFileSystem::copyFile(source, target, false));
    EXPECT_EQ(vxtest::readNativeFile(dir.native("target.txt")), "old");
    EXPECT_TRUE(VxFileSystem::copyFile(source, target, true));
    EXPECT_EQ(vxtest::readNativeFile(dir.native("target.txt")), "new contents");
    // With the flag false only an existing target is refused; a free name is still written.
    EXPECT_TRUE(VxFileSystem::copyFile(source, dir / L"fresh.txt", false));
    EXPECT_EQ(vxtest::readNativeFile(dir.native("fresh.txt")), "new contents");

    // Overwriting is allowed in these three calls, so the flag cannot be the reason for the
    // refusal. It comes from a missing source, a missing parent folder and a source that is a
    // folder.
    EXPECT_FALSE(VxFileSystem::copyFile(dir / L"missing", dir / L"made.txt", true));
    EXPECT_FALSE(VxFileSystem::copyFile(source, dir / L"no\\folder\\x.txt", true));
    EXPECT_FALSE(VxFileSystem::copyFile(dir.folder(L"folder"), dir / L"folder-copy", true));
    EXPECT_FALSE(bfs::exists(dir.native("made.txt")));
}

TEST(CopyFile, NeverOverwritesTheSourceItself) {
    // Overwriting truncates the destination first; were it the source, its data would go.
    TempDir dir;
    const VxString source = dir.file(L"source.txt", "precious");
    std::wstring slashed(source.view());
    // Only the last separator is replaced: a path ending in "\source.txt" now ends in
    // "/.\source.txt". It is a different string for the same file, so comparing the two path
    // strings would not be enough to protect the source.
    slashed.replace(slashed.rfind(L'\\'), 1, L"/.\\");
    EXPECT_FALSE(VxFileSystem::copyFile(source, source, true));
    EXPECT_FALSE(VxFileSystem::copyFile(source, VxString(slashed.c_str()), true));
#if !defined(_WIN32)
    // A hard link is a second name for the same file, and resolving paths does not reveal that.
    // Only the identity of the file tells that source and target are one.
    bfs::create_hard_link(dir.native("source.txt"), dir.native("hard.txt"));
    bfs::create_symlink("source.txt", dir.native("soft.txt"));
    EXPECT_FALSE(VxFileSystem::copyFile(source, dir / L"hard.txt", true));
    EXPECT_FALSE(VxFileSystem::copyFile(source, dir / L"soft.txt", true));
    // Here the link is the source and the real file the target, so the check has to hold in both
    // directions.
    EXPECT_FALSE(VxFileSystem::copyFile(dir / L"soft.txt", source, true));
#endif
    // One check at the end covers every call above, since a single truncation would have lost the
    // contents for good.
    EXPECT_EQ(vxtest::readNativeFile(dir.native("source.txt")), "precious");
}

TEST(CopyFolderRecursively, SourceMustBeAnExistingFolder) {
    TempDir dir;
    const VxString file = dir.file(L"file.txt", "x");
    EXPECT_FALSE(VxFileSystem::copyFolderRecursively(dir / L"missing", dir / L"out1", false));
    EXPECT_FALSE(VxFileSystem::copyFolderRecursively(file, dir / L"out2", true));
    EXPECT_FALSE(VxFileSystem::copyFolderRecursively(VxString(), dir / L"out3", true));
    // No destination folder may be left behind, so the source has to be judged before anything is
    // created.
    EXPECT_FALSE(bfs::exists(dir.native("out1")));
    EXPECT_FALSE(bfs::exists(dir.native("out2")));
    EXPECT_FALSE(bfs::exists(dir.native("out3")));
}

TEST(CopyFolderRecursively, CopiesTheWholeTree) {
    TempDir dir;
    dir.folder(L"empty");
    // The destination folder must appear even though there is no entry to copy into it.
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"empty", dir / L"empty-copy", false));
    EXPECT_TRUE(bfs::is_directory(dir.native("empty-copy")));
    EXPECT_TRUE(bfs::is_empty(dir.native("empty-copy")));

    dir.file(L"src\\a.txt", "a");
    dir.file(L"src\\one\\b.txt", "bb");
    dir.file(L"src\\one\\two\\c.txt", "ccc");
    // An empty folder deep in the tree shows that folders are copied in their own right, not just
    // as parents of files.
    dir.folder(L"src\\one\\hollow");
    const Tree source = treeOf(dir.native("src"));
    // Forward slashes and a separator at the end of either path change nothing.
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src/", dir / L"dst", false));
    EXPECT_EQ(treeOf(dir.native("dst")), source);
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst2\\", true));
    EXPECT_EQ(treeOf(dir.native("dst2")), source);
}

TEST(CopyFolderRecursively, MergesIntoAnExistingFolderAtEveryDepth) {
    // Each round gets its own TempDir, so the second starts from the old contents again and not
    // from the result of the first.
    for (const bool overwrite : {false, true}) {
        TempDir dir;
        dir.file(L"src\\top.txt", "new top");
        dir.file(L"src\\added.txt", "added");
        dir.file(L"src\\sub\\deep.txt", "new deep");
        dir.file(L"src\\sub\\sub2\\deeper.txt", "new deeper");
        dir.file(L"dst\\top.txt", "old top");
        dir.file(L"dst\\sub\\deep.txt", "old deep");
        dir.file(L"dst\\sub\\sub2\\deeper.txt", "old deeper");
        // This file exists only in the destination and must survive both rounds: merging never
        // removes what the source lacks.
        dir.file(L"dst\\sub\\own.txt", "own");
        // The result is true in both rounds, so files skipped because they exist do not count as
        // failures when overwriting is off.
        EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", overwrite));
        // The prefix plus the rest of the text gives the expected entry: with overwrite, "file:new
        // " and "top" make "file:new top", matching the "new top" written to the source.
        const std::string prefix = overwrite ? "file:new " : "file:old ";
        EXPECT_EQ(treeOf(dir.native("dst")), (Tree{
                                                 {"top.txt", prefix + "top"},
                                                 {"added.txt", "file:added"},
                                                 {"sub", "dir"},
                                                 {"sub/deep.txt", prefix + "deep"},
                                                 {"sub/own.txt", "file:own"},
                                                 {"sub/sub2", "dir"},
                                                 {"sub/sub2/deeper.txt", prefix + "deeper"},
                                             }))
            << "overwrite " << overwrite;
    }
}

TEST(CopyFolderRecursively, DestinationParentMustExist) {
    TempDir dir;
    dir.file(L"src\\a.txt", "a");
    // A missing parent is reported by an exception, while a missing source gives false, so callers
    // must handle both. Just the last folder of the destination path is created, never the ones
    // above it.
    EXPECT_THROW(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"no\\such", false),
                 bfs::filesystem_error);
    EXPECT_FALSE(bfs::exists(dir.native("no")));
}

TEST(CopyFolderRecursively, AFolderIsNotCopiedOntoItself) {
    // Onto itself every file exists: without overwrite each is skipped (true), with it none is
    // copied onto itself (false). Either way no file changes.
    TempDir dir;
    dir.file(L"src\\a.txt", "a");
    dir.file(L"src\\sub\\b.txt", "b");
    const Tree before = treeOf(dir.native("src"));
#if !defined(_WIN32)
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat st;
    // The tree comparison cannot notice a file that was deleted and written anew with equal
    // contents; the inode number can. The check is an ASSERT because st holds nothing usable if
    // the call fails.
    ASSERT_EQ(::stat(dir.native("src/a.txt").c_str(), &st), 0);
    const ino_t inode = st.st_ino;
#endif
    EXPECT_FALSE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"src", true));
    // The path goes down into sub and back up, so it names src with a different string.
    EXPECT_FALSE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"src\\sub\\..", true));
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"src", false));
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"src\\sub\\..", false));
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src\\sub", dir / L"src/sub/", false));
    EXPECT_EQ(treeOf(dir.native("src")), before);
#if !defined(_WIN32)
    ASSERT_EQ(::stat(dir.native("src/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode); // never replaced
#endif
}

TEST(CopyFolderRecursively, ADestinationInsideTheSourceIsLeftOut) {
    // The copy holds everything of the source except the destination itself.
    for (const bool existing : {false, true}) {
        TempDir dir;
        dir.file(L"src\\a.txt", "a");
        dir.file(L"src\\sub\\b.txt", "b");
        if (existing)
            dir.file(L"src\\sub\\out\\own.txt", "own");
        // The lambda runs at once, before the copy, because copying makes src itself grow. With an
        // existing destination the expected entries are a.txt, sub, sub/b.txt and own.txt; the
        // last is at the top because it already lay directly in the destination.
        const Tree expected = [&] {
            Tree tree = treeOf(dir.native("src"));
            // Erasing a key that is absent does nothing, so both lines also serve the round
            // without an existing destination.
            tree.erase("sub/out");
            tree.erase("sub/out/own.txt");
            if (existing)
                tree["own.txt"] = "file:own";
            return tree;
        }();
        EXPECT_TRUE(
            VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"src\\sub\\out", true));
        EXPECT_EQ(treeOf(dir.native("src/sub/out")), expected) << "existing " << existing;
    }
}

#if !defined(_WIN32)

TEST(CopyFolderRecursively, LinksAreFollowed) {
    TempDir dir;
    dir.file(L"elsewhere\\inside.txt", "in");
    dir.file(L"elsewhere\\sub\\deep.txt", "deep");
    dir.file(L"src\\plain.txt", "p");
    // The target lies outside src, so its contents can reach the copy only by following the link.
    bfs::create_symlink(dir.native("elsewhere"), dir.native("src/folder-link"));
    bfs::create_symlink("plain.txt", dir.native("src/file-link"));
    bfs::create_symlink("nowhere", dir.native("src/dangling"));
    // The result is true although the dangling link yields no entry.
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", false));
    // A link to a folder becomes a real folder; a link to a file a real file; a dangling
    // link is skipped like any file that cannot be copied.
    EXPECT_EQ(treeOf(dir.native("dst")), (Tree{
                                             {"plain.txt", "file:p"},
                                             {"file-link", "file:p"},
                                             {"folder-link", "dir"},
                                             {"folder-link/inside.txt", "file:in"},
                                             {"folder-link/sub", "dir"},
                                             {"folder-link/sub/deep.txt", "file:deep"},
                                         }));
}

TEST(CopyFolderRecursively, LinkCyclesAreCopiedOnce) {
    // Links back to an ancestor, to the folder itself, and a cycle of two links: a folder
    // already on the current descent is not entered again; everything else is copied.
    TempDir dir;
    dir.file(L"src\\top.txt", "t");
    dir.file(L"src\\x\\fx.txt", "x");
    dir.file(L"src\\y\\fy.txt", "y");
    // A relative link target is resolved from the folder holding the link: from src/x, ".." is
    // src, "." is x itself and "../y" is src/y.
    bfs::create_symlink("..", dir.native("src/x/up"));
    bfs::create_symlink(".", dir.native("src/x/self"));
    bfs::create_symlink("../y", dir.native("src/x/to-y"));
    bfs::create_symlink("../x", dir.native("src/y/to-x"));
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", false));
    // Traced from x: to-y is entered because y is not yet on the descent, but to-x inside it leads
    // back to x and is left out. Later y is entered again from src, so fy.txt appears twice.
    // Remembering every folder ever visited, instead of those on the current descent, would lose
    // these second copies.
    EXPECT_EQ(treeOf(dir.native("dst")), (Tree{
                                             {"top.txt", "file:t"},
                                             {"x", "dir"},
                                             {"x/fx.txt", "file:x"},
                                             {"x/to-y", "dir"},
                                             {"x/to-y/fy.txt", "file:y"},
                                             {"y", "dir"},
                                             {"y/fy.txt", "file:y"},
                                             {"y/to-x", "dir"},
                                             {"y/to-x/fx.txt", "file:x"},
                                         }));
}

TEST(CopyFolderRecursively, NeverWalksIntoItsOwnOutput) {
    // src/a/link points to dst/a, which this copy creates; walking it would copy the
    // copy into itself. Through a link inside the source, the destination is left out too.
    TempDir dir;
    dir.file(L"src\\a\\f.txt", "f");
    // The link dangles at this point and starts to resolve once the copy has created dst/a, so a
    // check made only before the copy starts would miss it.
    bfs::create_symlink("../../dst/a", dir.native("src/a/link"));
    bfs::create_symlink("../dst", dir.native("src/to-dst"));
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", false));
    // Neither link leaves an entry, not even an empty folder.
    EXPECT_EQ(treeOf(dir.native("dst")), (Tree{{"a", "dir"}, {"a/f.txt", "file:f"}}));
}

TEST(CopyFolderRecursively, OddNamesAreLikeAnyOther) {
    TempDir dir;
    // The first and third names are not valid UTF-8, and the last two hold a backslash, an
    // ordinary character in a POSIX file name although VxFileSystem paths use it as a separator.
    // Such names must survive the trip through VxString and back.
    const std::string names[] = {"bad\xFF\xFE", "back\\slash", "\xC0\\\xAF"};
    for (const std::string& name : names) {
        // Each file holds its own name, so contents that ended up under the wrong name would show.
        vxtest::writeNativeFile(dir.native("src/" + name), name);
        vxtest::writeNativeFile(dir.native("src/" + name + "dir/" + name), "deep" + name);
    }
    const VxString odd = vxtest::fromNativePath(dir.native("src/" + names[0]));
    EXPECT_TRUE(VxFileSystem::copyFile(odd, vxtest::fromNativePath(dir.native(names[1])), false));
    EXPECT_EQ(vxtest::readNativeFile(dir.native(names[1])), names[0]);
    EXPECT_TRUE(VxFileSystem::copy(odd, vxtest::fromNativePath(dir.native(names[2]))));
    EXPECT_EQ(vxtest::readNativeFile(dir.native(names[2])), names[0]);

    // The destination is a single folder whose name contains a backslash. Were it split there, the
    // path would point into a folder "outback" that does not exist.
    const VxString out = vxtest::fromNativePath(dir.native("out" + names[1]));
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src", out, false));
    EXPECT_EQ(treeOf(dir.native("out" + names[1])), treeOf(dir.native("src")));
}

TEST(CopyFolderRecursively, AccessDenied) {
    TempDir dir;
    dir.file(L"src\\box\\f.txt", "f");
    dir.file(L"src\\box\\locked\\secret.txt", "s");
    dir.file(L"file.txt", "x");
    dir.folder(L"closed");
    dir.folder(L"dark\\inside");
    ::chmod(dir.native("src/box/locked").c_str(), 0);
    ::chmod(dir.native("closed").c_str(), 0555);
    ::chmod(dir.native("dark").c_str(), 0600);
    // Mode bits do not bind root, hence the unprivileged run. locked cannot be read at all, closed
    // can be listed but not written to, and dark lacks search permission, so nothing below it can
    // be looked up. The lambda reports through its returned string, which is checked afterwards.
    const vxtest::ChildResult result = vxtest::runUnprivileged([&] {
        std::string out;
        out +=
            VxFileSystem::copyFile(dir / L"file.txt", dir / L"closed\\copy.txt", false) ? "1" : "0";
        out += VxFileSystem::copy(dir / L"file.txt", dir / L"closed\\copy.txt") ? "1" : "0";
        try {
            VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", false);
            out += " no exception";
        } catch (const bfs::filesystem_error&) {
            out += " copy threw";
        }
        try {
            // The refused write into closed gives false, but here even the question whether the
            // destination exists cannot be answered, and that is an exception.
            VxFileSystem::copy(dir / L"file.txt", dir / L"dark\\inside\\x");
            out += " no exception";
        } catch (const bfs::filesystem_error&) {
            out += " copy threw";
        }
        return out;
    });
    ASSERT_TRUE(result.completed) << result.output;
    // The two zeros are copyFile and copy failing on closed; then follow the recursive copy
    // stopped by locked and the copy below dark.
    EXPECT_EQ(result.output, "00 copy threw copy threw");
    EXPECT_TRUE(bfs::is_empty(dir.native("closed")));
    // What was copied before the error stays: the folders up to the one that failed.
    EXPECT_TRUE(bfs::is_directory(dir.native("dst/box")));
    const Tree copied = treeOf(dir.native("dst"));
    // The order in which a folder lists its entries is not fixed, so f.txt may or may not be
    // copied before locked stops the run. The loop therefore checks that nothing else is present
    // instead of demanding an exact tree; secret.txt would fail it.
    for (const auto& [path, what] : copied)
        EXPECT_TRUE(path == "box" || path == "box/f.txt" || path == "box/locked") << path;
}

#endif

} // namespace
