// Copies that never write outside their destination, removals that remove only what they name,
// and copies that keep what they replace: on real folders, with canaries beside everything a
// test may touch. POSIX only; every test that could hang runs under a watchdog.
#include "support/ChangeSupport.h"
#include "support/FaultSupport.h"
#include "support/TestSupport.h"
#include "support/TreeSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#if !defined(_WIN32)

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;
using vxtest::treeOf;
using Tree = std::map<std::string, std::string>;
namespace bfs = boost::filesystem;
using vxtest::ScopedTmpfs;

// Gives the bare names of a folder's direct entries. They are sorted because a directory iterator
// promises no order, so a test can compare them with a literal list. It does not descend, and a
// folder that cannot be opened throws.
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
    // False for the file cases: without overwrite the link counts as an existing entry that is
    // left alone, and the copy still succeeds.
    bool failsWithout;  ///< the copy gives false without overwrite too
};

// Each target climbs from the folder that holds the link, so an entry one level down needs one
// more "..": dst/deep/sub with "../../canary" leads to the canary beside dst.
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
            // The part of the entry up to and including its first slash: "deep/sub" gives "deep/",
            // "sub" gives "". An entry two levels down would lose its second folder here.
            const std::string parent =
                entry.find('/') == std::string::npos ? "" : entry.substr(0, entry.find('/') + 1);
            dir.file(L"canary\\f0", "canary f0");
            dir.file(L"canary\\f1", "canary f1");
            dir.folder(L"outside");
            // These two names sort before and after each entry of the table, so a walk in name
            // order that gave up at the link would leave zafter.txt uncopied.
            dir.file(L"src\\before.txt", "before");
            dir.file(L"src\\zafter.txt", "after");
            if (c.folder) {
                // The names are those of the canary's files but the contents differ, so a copy
                // that went through the link would change f0 and f1 there.
                vxtest::writeNativeFile(dir.native("src/" + entry + "/f0"), "new f0");
                vxtest::writeNativeFile(dir.native("src/" + entry + "/f1"), "new f1");
            } else {
                vxtest::writeNativeFile(dir.native("src/" + entry), "new file");
            }
            ASSERT_TRUE(bfs::create_directories(dir.native("dst/" + parent)));
            // The link has to stand in dst before the copy runs; its parent folder was made just
            // above, while the entry itself must not exist yet.
            vxtest::makeLink(c.target, dir.native("dst/" + entry));
            const Tree canary = treeOf(dir.native("canary"));

            // The copy runs in a child, so its outcome comes back as text: "1" for true, "0" for
            // false.
            const vxtest::WatchedResult result = vxtest::runWithWatchdog(60, [&] {
                return std::string(
                    VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", overwrite)
                        ? "1"
                        : "0");
            });
            ASSERT_TRUE(result.finished) << result.output;
            // The condition groups as (overwrite || failsWithout). For "sub" both runs expect "0";
            // for "file" the run without overwrite expects "1" and the one with it "0".
            EXPECT_EQ(result.output, overwrite || c.failsWithout ? "0" : "1");
            // Nothing outside the destination changed, the link is as it was, and the walk
            // went on with the other entries.
            EXPECT_EQ(treeOf(dir.native("canary")), canary);
            // A dangling link points to outside/made, so a file or folder created through it would
            // turn up here.
            EXPECT_TRUE(treeOf(dir.native("outside")).empty());
            const Tree copy = treeOf(dir.native("dst"));
            // The tree maps a relative path to a description, "link->" plus the target for a link
            // and "file:" plus the contents for a file. A missing path makes at() throw, which
            // also fails the test.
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
    // The value copyFile must return.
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

// Unlike the tree copy, copyFile may follow a link at its destination, but only with overwrite and
// only when the link leads to an existing file. It never creates the target of a dangling link.
TEST(DestinationLinks, CopyFileWritesThroughALinkOnlyToAnExistingFile) {
    for (const CopyFileLinkCase& c : kCopyFileLinks) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.file(L"source.txt", "new");
        dir.file(L"existing", "old");
        // The link lies at the top of the TempDir, so its relative target can also be used below
        // to open the file it leads to.
        vxtest::makeLink(c.target, dir.native("to"));
        EXPECT_EQ(VxFileSystem::copyFile(dir / L"source.txt", dir / L"to", c.overwrite), c.copied);
        EXPECT_EQ(vxtest::contentsOrMissing(dir.native(c.target)), c.written);
        // Even a successful overwrite changes the file behind the link; the link itself must not
        // be replaced by a plain file.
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
    // The canaries lie where a resolved operand would lead: ".." from cur is top, with its two
    // files and the sibling folder, and "sub/inner/../.." is cur itself.
    TempDir dir;
    dir.file(L"top\\canary-a.txt", "a");
    dir.file(L"top\\sibling\\canary.txt", "s");
    dir.file(L"top\\zz-canary.txt", "z");
    dir.file(L"top\\cur\\f.txt", "f");
    dir.file(L"top\\cur\\sub\\g.txt", "g");
    dir.file(L"top\\cur\\sub\\inner\\h.txt", "h");
    dir.file(L"top\\cur\\...\\dots.txt", "d");
    const Tree before = treeOf(dir.native());
    // Changing the working folder affects a whole process, so it is done in the child and the
    // test's own folder stays as it was.
    const vxtest::WatchedResult result = vxtest::runWithWatchdog(60, [&] {
        if (::chdir(dir.native("top/cur").c_str()) != 0)
            return std::string("chdir failed");
        std::string out;
        for (const wchar_t* operand : operands) {
            const VxString path(operand);
            const bool all = VxFileSystem::removeAll(path);
            // The error is read before the second call, which may set its own, so the EINVAL
            // checked below belongs to removeAll.
            const int error = VxFileSystem::lastError().code.value();
            const bool one = VxFileSystem::remove(path);
            if (all || one || error != EINVAL)
                out += vxtest::nativeOf(path) + " not refused; ";
        }
        // Shows that the refusals are about dot elements and not about names starting with a dot.
        // It comes last, so it also proves that removals still work in this folder.
        out += VxFileSystem::removeAll(VxString(L"...")) ? "dots removed" : "dots kept";
        return out;
    });
    ASSERT_TRUE(result.finished) << result.output;
    // An operand that was not refused adds its text in front, so a failure shows which ones got
    // through.
    EXPECT_EQ(result.output, "dots removed");
    Tree expected = before;
    // The tree has one entry for the folder and one for the file in it, so both must go from the
    // expected map; the rest has to match exactly.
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
        // Declared after dir and therefore destroyed before it, so the disk goes before the folder
        // that holds its mount point. Mounting needs privileges, and without them the assertion
        // below stops the test.
        ScopedTmpfs disk(dir.native("ro"), 1024 * 1024);
        ASSERT_TRUE(disk.mounted()) << disk.error();
        vxtest::writeNativeFile(dir.native("ro/moved.txt"), "moving");
        vxtest::writeNativeFile(dir.native("ro/canary.txt"), "canary");
        if (c.existing)
            vxtest::writeNativeFile(dir.native("target.txt"), c.existing);
        // The files had to be written before this step. From here on they can be read but not
        // unlinked.
        ASSERT_EQ(::mount("tmpfs", disk.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
                  0)
            << std::strerror(errno);
        EXPECT_FALSE(VxFileSystem::rename(dir / L"ro\\moved.txt", dir / L"target.txt"));
        EXPECT_EQ(VxFileSystem::lastError().code.value(), EROFS);
        // A false result does not mean that nothing happened: the destination already holds the
        // new contents, also where it replaced an old file.
        EXPECT_EQ(vxtest::readNativeFile(dir.native("target.txt")), "moving");
        // The source is still whole, so after the failed move the data exists twice.
        EXPECT_EQ(treeOf(disk.path()),
                  (Tree{{"canary.txt", "file:canary"}, {"moved.txt", "file:moving"}}));
        // Besides the mount point, only the target may lie here; a working file left behind by the
        // copy would show up as a third name.
        EXPECT_EQ(namesOf(dir.native()), (std::vector<std::string>{"ro", "target.txt"}));
    }
}

// -------------------------------------------------------------------------------------------
// Sparse files keep their holes.

constexpr off_t kSparseSize = off_t(1) << 30;
/// Where the sparse source holds data: 64 KiB at each offset.
const off_t kDataAt[] = {0, 300 * 1024 * 1024, kSparseSize - 64 * 1024};
// The last block starts this far before the end of the file, so the data ends exactly at
// kSparseSize.
constexpr std::size_t kDataSize = 64 * 1024;

// Returns void because the ASSERT macros need it. A failure only leaves this function, so the
// caller must look for it before going on.
void makeSparse(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    for (const off_t at : kDataAt) {
        // The letter depends on the offset: 'a' at 0, 'g' at 300 MiB and 'r' in the last block.
        // Data that lands at the wrong one of these offsets is therefore noticed. sparseProblem
        // repeats the same formula, and the two must change together.
        const std::string data(kDataSize, static_cast<char>('a' + at % 23));
        // Writing at an offset leaves the range before it unwritten; these gaps are the holes, and
        // they read as zeros.
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
    }
    ASSERT_EQ(::ftruncate(fd, kSparseSize), 0);
    ::close(fd);
}

/// Empty when `copy` holds the sparse source's data and size in no more room than its data
/// needs (with a little slack); else what is wrong.
std::string sparseProblem(const std::string& copy) {
    struct stat st;
    if (::stat(copy.c_str(), &st) != 0)
        return "missing";
    if (st.st_size != kSparseSize)
        return "size " + std::to_string(st.st_size);
    // st_blocks counts units of 512 bytes whatever the file system's block size. The data needs
    // 192 KiB, so 4 MiB leaves slack while a dense copy of 1 GiB is far above it.
    if (static_cast<off_t>(st.st_blocks) * 512 > off_t(4) * 1024 * 1024)
        return "dense: " + std::to_string(st.st_blocks * 512) + " bytes allocated";
    // If the file cannot be opened, the first read fails too and the answer is "wrong data at 0".
    const int fd = ::open(copy.c_str(), O_RDONLY);
    std::string data(kDataSize, '\0');
    for (const off_t at : kDataAt) {
        if (::pread(fd, data.data(), data.size(), at) != static_cast<ssize_t>(data.size()) ||
            data != std::string(kDataSize, static_cast<char>('a' + at % 23))) {
            ::close(fd);
            return "wrong data at " + std::to_string(at);
        }
    }
    // 100 MiB lies between the end of the first block at 64 KiB and the second at 300 MiB, so
    // these bytes must read as zeros.
    const off_t hole = 100 * 1024 * 1024;
    const bool zeros =
        ::pread(fd, data.data(), data.size(), hole) == static_cast<ssize_t>(data.size()) &&
        data == std::string(kDataSize, '\0');
    ::close(fd);
    return zeros ? "" : "no zeros in a hole";
}

struct SparseCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table capture nothing and get the folder as
    // an argument.
    bool (*operation)(const TempDir& dir); ///< copies src/sparse.bin into the tmpfs "disk"
    const char* copy;                      ///< the copy, relative to the TempDir
};

const SparseCase kSparseCases[] = {
    {"copyFile to a new file",
     [](const TempDir& dir) {
         return VxFileSystem::copyFile(dir / L"src\\sparse.bin", dir / L"disk\\new.bin", false);
     },
     "disk/new.bin"},
    {"copyFile over a file",
     [](const TempDir& dir) {
         // The old file is made first, so that the copy has something to replace.
         vxtest::writeNativeFile(dir.native("disk/old.bin"), "old");
         return VxFileSystem::copyFile(dir / L"src\\sparse.bin", dir / L"disk\\old.bin", true);
     },
     "disk/old.bin"},
    {"copy",
     [](const TempDir& dir) {
         return VxFileSystem::copy(dir / L"src\\sparse.bin", dir / L"disk\\copied.bin");
     },
     "disk/copied.bin"},
    {"copyFolderRecursively",
     [](const TempDir& dir) {
         return VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"disk\\tree", false);
     },
     "disk/tree/sparse.bin"},
    {"rename to another volume",
     [](const TempDir& dir) {
         // The disk is a mount of its own, so a plain rename cannot reach it and the contents have
         // to be copied.
         return VxFileSystem::rename(dir / L"src\\sparse.bin", dir / L"disk\\moved.bin");
     },
     "disk/moved.bin"},
};

TEST(SparseFiles, KeepTheirHoles) {
    // 1 GiB with 192 KiB of data, copied to a tmpfs of 32 MiB: a dense copy cannot fit.
    for (const SparseCase& c : kSparseCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(bfs::create_directory(dir.native("src")));
        makeSparse(dir.native("src/sparse.bin"));
        // A fatal failure inside makeSparse does not end this test by itself; without this check
        // the copies would run on a broken source.
        if (::testing::Test::HasFatalFailure())
            return;
        ScopedTmpfs disk(dir.native("disk"), 32 * 1024 * 1024);
        ASSERT_TRUE(disk.mounted()) << disk.error();
        const vxtest::WatchedResult result =
            vxtest::runWithWatchdog(120, [&] { return std::string(c.operation(dir) ? "1" : "0"); });
        ASSERT_TRUE(result.finished) << result.output;
        EXPECT_EQ(result.output, "1");
        // The answer names the problem, so comparing it with the empty string puts the reason into
        // the failure message.
        EXPECT_EQ(sparseProblem(dir.native(c.copy)), "");
    }
}

// -------------------------------------------------------------------------------------------
// An overwrite keeps what the old file was: owner, group, extended attributes, ACL, and its
// other hard links; where it cannot replace the file, it overwrites it in place.

/// A POSIX access ACL as the kernel stores it: owner rw, user 4321 r, group r, mask r, other
/// nothing.
std::string accessAcl() {
    // The value is a 4-byte version followed by five entries of 8 bytes (tag, permissions, id), 44
    // bytes in all.
    std::string acl;
    // Appends the lowest byte first on any host: 4321 is 0x10E1 and becomes E1 10 00 00.
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            acl += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto put16 = [&](std::uint16_t v) {
        acl += static_cast<char>(v & 0xFF);
        acl += static_cast<char>(v >> 8);
    };
    put32(2); // version
    // The id of the entries that name no particular user or group.
    const std::uint32_t undefined = 0xFFFFFFFF;
    const struct {
        std::uint16_t tag, perm;
        std::uint32_t id;
    } entries[] = {{0x01, 6, undefined},
                   {0x02, 4, 4321},
                   {0x04, 4, undefined},
                   {0x10, 4, undefined},
                   {0x20, 0, undefined}};
    for (const auto& e : entries) {
        put16(e.tag);
        put16(e.perm);
        put32(e.id);
    }
    return acl;
}

std::string attribute(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    return n < 0 ? std::string("<none>") : value.substr(0, static_cast<std::size_t>(n));
}

TEST(OverwriteKeeps, OwnerGroupAttributesAndAcl) {
    TempDir dir;
    vxtest::writeNativeFile(dir.native("source.txt"), "new contents");
    ASSERT_EQ(::chmod(dir.native("source.txt").c_str(), 0640), 0);
    const std::string target = dir.native("target.txt");
    vxtest::writeNativeFile(target, "old");
    ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0) << std::strerror(errno);
    ASSERT_EQ(::setxattr(target.c_str(), "user.tag", "keep", 4, 0), 0) << std::strerror(errno);
    const std::string acl = accessAcl();
    // With an ACL the group bits of the mode show its mask. Owner rw, mask r and other nothing
    // spell 0640, the same as the source's mode, so keeping the ACL and taking the source's bits
    // do not conflict.
    ASSERT_EQ(::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << std::strerror(errno);
    EXPECT_TRUE(VxFileSystem::copyFile(dir / L"source.txt", dir / L"target.txt", true));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(vxtest::readNativeFile(target), "new contents");
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the source's bits
    EXPECT_EQ(attribute(target, "user.tag"), "keep");
    const std::string kept = attribute(target, "system.posix_acl_access");
    // Looks for the 8 bytes of one entry: tag 2, permission 4, id 4321. The length is given
    // because the bytes contain zeros, at which a plain C string would end.
    EXPECT_NE(kept.find(std::string("\x02\x00\x04\x00\xE1\x10\x00\x00", 8)), std::string::npos)
        << "the entry of user 4321 is gone";
    EXPECT_EQ(namesOf(dir.native()), (std::vector<std::string>{"source.txt", "target.txt"}));
}

struct InPlaceCase {
    const char* what;
    const char* target; ///< what the copy is asked to overwrite, relative to the TempDir
    // Differs from target only where the copy goes through a link; the checks on inode, owner and
    // contents look at this file.
    const char* file;   ///< the file it holds, written in place
    bool unprivileged;  ///< the copy runs as the user 65534
};

const InPlaceCase kInPlaceCases[] = {
    {"a file with another hard link", "a.txt", "a.txt", false},
    {"a writable file in a folder that takes no new entry", "locked/mine.txt", "locked/mine.txt",
     true},
    {"a link to such a file", "open/link", "locked/mine.txt", true},
    {"another user's writable file in a sticky folder", "sticky/theirs.txt", "sticky/theirs.txt",
     true},
};

// All fixtures are built for each case, though a case uses just some of them, so one entry count
// fits them all.
TEST(OverwriteKeeps, InPlaceWhereTheFileCannotBeReplaced) {
    for (const InPlaceCase& c : kInPlaceCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        vxtest::writeNativeFile(dir.native("source.txt"), "new contents");
        // Readable by others, because the unprivileged cases open the source as another user.
        ASSERT_EQ(::chmod(dir.native("source.txt").c_str(), 0644), 0);
        vxtest::writeNativeFile(dir.native("a.txt"), "old a");
        // Replacing a.txt by a new file would part the two names, so the copy has to write into
        // the shared one.
        ASSERT_EQ(::link(dir.native("a.txt").c_str(), dir.native("other-name.txt").c_str()), 0);
        vxtest::writeNativeFile(dir.native("locked/mine.txt"), "old mine");
        ASSERT_EQ(::chown(dir.native("locked/mine.txt").c_str(), 65534, 65534), 0);
        // User 65534 may write its own file but cannot create or rename anything in this folder,
        // so no replacement can be put beside it.
        ASSERT_EQ(::chmod(dir.native("locked").c_str(), 0755), 0);
        ASSERT_TRUE(bfs::create_directory(dir.native("open")));
        // The link's own folder does take new entries; what counts is the folder of the file
        // behind the link.
        ASSERT_EQ(::chmod(dir.native("open").c_str(), 0777), 0);
        vxtest::makeLink(dir.native("locked/mine.txt"), dir.native("open/link"));
        vxtest::writeNativeFile(dir.native("sticky/theirs.txt"), "old theirs");
        ASSERT_EQ(::chmod(dir.native("sticky/theirs.txt").c_str(), 0666), 0);
        // The sticky bit lets anyone add a file but not rename over or remove one that belongs to
        // someone else, so a replacement could be written here but not put in place.
        ASSERT_EQ(::chmod(dir.native("sticky").c_str(), 01777), 0);
        struct stat before;
        ASSERT_EQ(::stat(dir.native(c.file).c_str(), &before), 0);
        const vxtest::ChildResult result = vxtest::runInChild(
            [&] {
                return std::string(
                    VxFileSystem::copyFile(dir / L"source.txt",
                                           vxtest::fromNativePath(dir.native(c.target)), true)
                        ? "1"
                        : "0");
            },
            c.unprivileged, 60);
        ASSERT_TRUE(result.completed) << result.output;
        EXPECT_EQ(result.output, "1");
        struct stat after;
        ASSERT_EQ(::stat(dir.native(c.file).c_str(), &after), 0);
        EXPECT_EQ(vxtest::readNativeFile(dir.native(c.file)), "new contents");
        EXPECT_EQ(after.st_ino, before.st_ino); // the same file, written in place
        EXPECT_EQ(after.st_uid, before.st_uid);
        // Both names share one file, so the new contents appear under the other name too, but only
        // in the case that overwrites a.txt.
        EXPECT_EQ(vxtest::readNativeFile(dir.native("other-name.txt")),
                  std::string(c.file) == "a.txt" ? "new contents" : "old a");
        // Five files (source.txt, a.txt, other-name.txt, mine.txt, theirs.txt), three folders and
        // one link make nine. A leftover working file would be the tenth.
        EXPECT_EQ(treeOf(dir.native()).size(), 9u) << "an entry came or went";
    }
}

TEST(OverwriteKeeps, InPlaceAFullDiskFailsBeforeAnOldByteChanges) {
    TempDir dir;
    ScopedTmpfs disk(dir.native("disk"), 1024 * 1024);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    const std::string big(2 * 1024 * 1024, 'b');
    vxtest::writeNativeFile(dir.native("big.bin"), big);
    const std::string old(300 * 1024, 'o');
    vxtest::writeNativeFile(dir.native("disk/old.bin"), old);
    // The second name forces the copy to go in place, where a write that stopped halfway would
    // already have destroyed old contents.
    ASSERT_EQ(::link(dir.native("disk/old.bin").c_str(), dir.native("disk/second.bin").c_str()), 0);
    EXPECT_FALSE(VxFileSystem::copyFile(dir / L"big.bin", dir / L"disk\\old.bin", true));
    EXPECT_EQ(VxFileSystem::lastError().code.value(), ENOSPC);
    // Compared inside EXPECT_TRUE, so a failure does not print hundreds of kilobytes.
    EXPECT_TRUE(vxtest::readNativeFile(dir.native("disk/old.bin")) == old);
    EXPECT_EQ(namesOf(disk.path()), (std::vector<std::string>{"old.bin", "second.bin"}));
    // With room enough the same copy goes in place.
    const std::string fits(500 * 1024, 'f');
    // Old and new contents together take 800 KiB of the 1 MiB disk, so the copy fits even if it
    // needs room for both.
    vxtest::writeNativeFile(dir.native("fits.bin"), fits);
    EXPECT_TRUE(VxFileSystem::copyFile(dir / L"fits.bin", dir / L"disk\\old.bin", true));
    // Read through the other name, which shows that the copy wrote into the shared file and did
    // not replace old.bin.
    EXPECT_TRUE(vxtest::readNativeFile(dir.native("disk/second.bin")) == fits);
}

// -------------------------------------------------------------------------------------------
// A copy killed midway leaves nothing: no hidden file, no partial file under the final name.

struct KillCase {
    const char* what;
    bool (*operation)(const TempDir& dir); ///< copies big.bin into the tmpfs "disk"
};

const KillCase kKillCases[] = {
    {"copyFile to a new file",
     [](const TempDir& dir) {
         return VxFileSystem::copyFile(dir / L"big.bin", dir / L"disk\\new.bin", false);
     }},
    {"copyFile over a file",
     [](const TempDir& dir) {
         return VxFileSystem::copyFile(dir / L"big.bin", dir / L"disk\\old.bin", true);
     }},
    {"copyFolderRecursively",
     [](const TempDir& dir) {
         return VxFileSystem::copyFolderRecursively(dir / L"tree", dir / L"disk\\tree", false);
     }},
    {"rename to another volume",
     [](const TempDir& dir) {
         return VxFileSystem::rename(dir / L"big.bin", dir / L"disk\\old.bin");
     }},
};

TEST(KilledCopy, LeavesNothingBehind) {
    // Large enough that a copy takes a while, which gives the parent time to kill it before it is
    // done.
    constexpr std::size_t kBig = 256 * 1024 * 1024;
    TempDir dir;
    {
        const std::string block(1024 * 1024, 'k');
        const int fd = ::open(dir.native("big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (std::size_t at = 0; at < kBig; at += block.size())
            ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        ::close(fd);
        ASSERT_TRUE(bfs::create_directory(dir.native("tree")));
        // A hard link gives the tree copy its source without writing another 256 MiB.
        ASSERT_EQ(::link(dir.native("big.bin").c_str(), dir.native("tree/big.bin").c_str()), 0);
    }
    for (const KillCase& c : kKillCases) {
        SCOPED_TRACE(c.what);
        // Twice the size of the source, so a copy never stops for lack of room.
        ScopedTmpfs disk(dir.native("disk"), 2 * kBig);
        ASSERT_TRUE(disk.mounted()) << disk.error();
        vxtest::writeNativeFile(dir.native("disk/old.bin"), "old");
        vxtest::writeNativeFile(dir.native("disk/canary.txt"), "canary");
        // Made beforehand, so that a killed tree copy has no folder of its own to leave behind and
        // the tree can be compared with the one before.
        ASSERT_TRUE(bfs::create_directory(dir.native("disk/tree")));
        // Bytes in use on the disk, so it also counts room held by a file that has no name. When
        // statvfs fails, -1 makes the difference to the baseline negative, and the polling below
        // goes on.
        const auto used = [&] {
            struct statvfs st;
            return ::statvfs(disk.path().c_str(), &st) == 0
                       ? static_cast<long long>((st.f_blocks - st.f_bfree) * st.f_frsize)
                       : -1LL;
        };
        const Tree before = treeOf(disk.path());
        const long long empty = used();
        bool killedMidway = false;
        // The moment of the kill is a matter of timing, so there are up to ten tries, ending with
        // the first that hits a running copy. The checks on the disk apply to each round.
        for (int round = 0; round < 10 && !killedMidway; ++round) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            // The child leaves through _exit, so the destructors of dir and disk do not run in it
            // and take the folder from the parent. The alarm ends a child that hangs.
            if (child == 0) {
                ::alarm(60);
                ::_exit(c.operation(dir) ? 0 : 1);
            }
            // Killed as soon as the copy takes room, and long before it could be complete.
            long long seen = 0;
            // Polls without sleeping, to react to the first growth; the limit ends the loop if
            // none is ever seen.
            for (long spin = 0; spin < 200000000 && (seen = used() - empty) <= 0; ++spin) {
            }
            ::kill(child, SIGKILL);
            // Waiting comes before the checks: once the child is reaped its descriptors are
            // closed, and room held only by them has been given back.
            int status = 0;
            ::waitpid(child, &status, 0);
            // Three things must hold: a signal ended the child, some room was taken, and it was
            // less than the whole file. A child that finished first does not count, and another
            // round follows.
            killedMidway = WIFSIGNALED(status) && seen > 0 && seen < static_cast<long long>(kBig);
            EXPECT_EQ(treeOf(disk.path()), before) << "round " << round;
            EXPECT_EQ(vxtest::readNativeFile(dir.native("disk/old.bin")), "old");
            // A hidden leftover could escape a list of names, but the room it takes would still
            // show here.
            EXPECT_EQ(used(), empty) << "room still taken in round " << round;
        }
        EXPECT_TRUE(killedMidway) << "no round was killed while it copied";
        struct stat st;
        // The source must survive as well, above all in the move, which may remove it only after a
        // complete copy.
        EXPECT_EQ(::stat(dir.native("big.bin").c_str(), &st), 0);
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), kBig);
    }
}

} // namespace

#endif
