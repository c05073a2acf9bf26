// Copying, moving and probing under real faults: a small tmpfs that fills up, FIFOs, sockets
// and devices, a source that shrinks while it is copied, trees deeper than any path may be.
// Every test that could block runs in a child process under a watchdog.
#include "support/ChangeSupport.h"
#include "support/FaultSupport.h"
#include "support/TestSupport.h"
#include "support/TreeSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#if !defined(_WIN32)

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Tavrin::Voxmere::Foundation::VxFileError;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::ScopedTmpfs;
using vxtest::TempDir;
using vxtest::treeOf;
using Tree = std::map<std::string, std::string>;
namespace bfs = boost::filesystem;

constexpr std::size_t kSmallDisk = 1024 * 1024;

std::string pattern(std::size_t size, char seed) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(seed + static_cast<char>(i % 251));
    return data;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (bfs::directory_iterator it(folder), end; it != end; ++it)
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// -------------------------------------------------------------------------------------------
// Replacing an existing file never destroys it; a failed copy leaves nothing.

struct ReplaceCase {
    const char* what;
    bool (*operation)(const VxString& from, const VxString& to);
};

const ReplaceCase kReplaceCases[] = {
    {"copyFile with overwrite",
     [](const VxString& from, const VxString& to) {
         return VxFileSystem::copyFile(from, to, true);
     }},
    {"rename to another volume",
     [](const VxString& from, const VxString& to) { return VxFileSystem::rename(from, to); }},
};

TEST(FullDisk, AReplacedFileStaysWholeWhenTheDiskFills) {
    for (const ReplaceCase& c : kReplaceCases) {
        TempDir dir;
        ScopedTmpfs disk(dir.native("disk"), kSmallDisk);
        ASSERT_TRUE(disk.mounted()) << disk.error();
        const std::string big = pattern(2 * kSmallDisk, 'a');
        vxtest::writeNativeFile(dir.native("big.bin"), big);
        const std::string old = pattern(100 * 1024, 'o');
        vxtest::writeNativeFile(dir.native("disk/existing.bin"), old);

        EXPECT_FALSE(c.operation(dir / L"big.bin", dir / L"disk\\existing.bin")) << c.what;
        EXPECT_EQ(VxFileSystem::lastError().code.value(), ENOSPC) << c.what;
        EXPECT_TRUE(vxtest::readNativeFile(dir.native("disk/existing.bin")) == old) << c.what;
        EXPECT_EQ(namesIn(disk.path()), std::vector<std::string>{"existing.bin"}) << c.what;
        EXPECT_TRUE(vxtest::readNativeFile(dir.native("big.bin")) == big) << c.what;

        // With room enough, the same operation replaces the file.
        const std::string fits = pattern(300 * 1024, 'f');
        vxtest::writeNativeFile(dir.native("fits.bin"), fits);
        EXPECT_TRUE(c.operation(dir / L"fits.bin", dir / L"disk\\existing.bin")) << c.what;
        EXPECT_TRUE(vxtest::readNativeFile(dir.native("disk/existing.bin")) == fits) << c.what;
        EXPECT_EQ(namesIn(disk.path()), std::vector<std::string>{"existing.bin"}) << c.what;
    }
}

struct CreateCase {
    const char* what;
    bool (*operation)(const VxString& from, const VxString& to);
};

const CreateCase kCreateCases[] = {
    {"copyFile", [](const VxString& from,
                    const VxString& to) { return VxFileSystem::copyFile(from, to, false); }},
    {"copyFile with overwrite",
     [](const VxString& from, const VxString& to) {
         return VxFileSystem::copyFile(from, to, true);
     }},
    {"copy", [](const VxString& from, const VxString& to) { return VxFileSystem::copy(from, to); }},
    {"rename to another volume",
     [](const VxString& from, const VxString& to) { return VxFileSystem::rename(from, to); }},
};

TEST(FullDisk, AFailedCopyToANewFileLeavesNothing) {
    for (const CreateCase& c : kCreateCases) {
        TempDir dir;
        ScopedTmpfs disk(dir.native("disk"), kSmallDisk);
        ASSERT_TRUE(disk.mounted()) << disk.error();
        const std::string big = pattern(2 * kSmallDisk, 'b');
        vxtest::writeNativeFile(dir.native("big.bin"), big);
        EXPECT_FALSE(c.operation(dir / L"big.bin", dir / L"disk\\new.bin")) << c.what;
        EXPECT_TRUE(namesIn(disk.path()).empty()) << c.what;
        EXPECT_TRUE(vxtest::readNativeFile(dir.native("big.bin")) == big) << c.what;
    }
}

TEST(FullDisk, ATreeCopyThatRunsOutOfRoomSaysSoAndLeavesOnlyWholeFiles) {
    TempDir dir;
    ScopedTmpfs disk(dir.native("disk"), kSmallDisk);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    for (int i = 0; i < 4; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        vxtest::writeNativeFile(dir.native("src/" + name), pattern(300 * 1024, char('a' + i)));
        vxtest::writeNativeFile(dir.native("src/sub/" + name), pattern(200 * 1024, char('k' + i)));
    }
    vxtest::writeNativeFile(dir.native("src/small.txt"), "small");
    for (const bool overwrite : {false, true}) {
        EXPECT_FALSE(
            VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"disk\\copy", overwrite))
            << "overwrite " << overwrite;
        const VxFileError failure = VxFileSystem::lastError();
        EXPECT_EQ(failure.code.value(), ENOSPC);
        EXPECT_FALSE(failure.path.view().empty());
        // Every file in the copy is complete; the walk went on past the first failure.
        const Tree source = treeOf(dir.native("src"));
        const Tree copy = treeOf(dir.native("disk/copy"));
        for (const auto& [path, what] : copy) {
            ASSERT_EQ(source.count(path), 1u) << path;
            EXPECT_TRUE(source.at(path) == what) << path << " is not complete";
        }
        EXPECT_EQ(copy.count("small.txt"), 1u);
        EXPECT_LT(copy.size(), source.size());
        const std::vector<std::string> top = namesIn(dir.native("disk/copy"));
        for (const std::string& name : top)
            EXPECT_EQ(name.find(".vxcopy"), std::string::npos) << name;
    }
}

TEST(FullDisk, TheWriteProbeFindsNoRoom) {
    TempDir dir;
    ScopedTmpfs disk(dir.native("disk"), kSmallDisk);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    EXPECT_TRUE(VxFileSystem::canWriteDirectory(dir / L"disk"));
    vxtest::fillUp(dir.native("disk/filler"));
    EXPECT_FALSE(VxFileSystem::canWriteDirectory(dir / L"disk"));
    EXPECT_EQ(namesIn(disk.path()), std::vector<std::string>{"filler"});
    const VxString before = VxFileSystem::tempPath();
    EXPECT_FALSE(VxFileSystem::setTempPath(dir / L"disk"));
    EXPECT_EQ(VxFileSystem::tempPath(), before);
    ::unlink(dir.native("disk/filler").c_str());
    EXPECT_TRUE(VxFileSystem::canWriteDirectory(dir / L"disk"));
}

// -------------------------------------------------------------------------------------------
// What is not a regular file is never opened for copying, so nothing blocks.

/// A folder holding a FIFO, a socket, a device node, a file and a subfolder with a FIFO.
void makeSpecialTree(const TempDir& dir) {
    vxtest::writeNativeFile(dir.native("src/plain.txt"), "plain");
    vxtest::writeNativeFile(dir.native("src/sub/deep.txt"), "deep");
    ASSERT_EQ(::mkfifo(dir.native("src/fifo").c_str(), 0666), 0) << std::strerror(errno);
    ASSERT_EQ(::mkfifo(dir.native("src/sub/fifo").c_str(), 0666), 0);
    ASSERT_EQ(::symlink("fifo", dir.native("src/link-to-fifo").c_str()), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.native("src/socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
    // A device node needs root; the tests run as root in CI.
    ASSERT_TRUE(vxtest::isPrivileged()) << "device nodes need root";
    ASSERT_EQ(::mknod(dir.native("src/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0)
        << std::strerror(errno);
}

TEST(SpecialFiles, AreSkippedWithoutBlocking) {
    TempDir dir;
    makeSpecialTree(dir);
    const vxtest::WatchedResult result = vxtest::runWithWatchdog(30, [&] {
        std::string out;
        out += VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", false) ? "1" : "0";
        out += VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", true) ? "1" : "0";
        out += " ";
        for (const wchar_t* name : {L"fifo", L"socket", L"null", L"link-to-fifo"}) {
            const VxString from = VxFileSystem::combine(dir / L"src", name);
            out += VxFileSystem::copyFile(from, dir / L"one", false) ? "1" : "0";
            out += VxFileSystem::copyFile(from, dir / L"dst\\plain.txt", true) ? "1" : "0";
            out += VxFileSystem::copy(from, dir / L"two") ? "1" : "0";
        }
        return out;
    });
    ASSERT_TRUE(result.finished) << result.output;
    EXPECT_EQ(result.output, "11 000000000000");
    EXPECT_EQ(treeOf(dir.native("dst")),
              (Tree{{"plain.txt", "file:plain"}, {"sub", "dir"}, {"sub/deep.txt", "file:deep"}}));
    EXPECT_FALSE(bfs::exists(dir.native("one")));
    EXPECT_FALSE(bfs::exists(dir.native("two")));
}

// -------------------------------------------------------------------------------------------
// A source that shrinks while it is copied ends the copy.

TEST(ChangingSource, ATruncatedSourceEndsTheCopy) {
    TempDir dir;
    const std::size_t size = 2 * 1024 * 1024;
    const std::string data = pattern(size, 's');
    vxtest::writeNativeFile(dir.native("source.bin"), data);
    // Another process keeps cutting the file short and filling it again while it is copied.
    const pid_t cutter = ::fork();
    ASSERT_GE(cutter, 0);
    if (cutter == 0) {
        const int fd = ::open(dir.native("source.bin").c_str(), O_WRONLY);
        for (int round = 0; round < 200000 && fd >= 0; ++round) {
            ::ftruncate(fd, round % 2 == 0 ? 4096 : 0);
            ::pwrite(fd, data.data(), size, 0);
        }
        ::_exit(0);
    }
    const vxtest::WatchedResult result = vxtest::runWithWatchdog(180, [&] {
        std::string out;
        for (int i = 0; i < 60; ++i) {
            const bool copied =
                VxFileSystem::copyFile(dir / L"source.bin", dir / L"copy.bin", true);
            const std::string copy = vxtest::readNativeFile(dir.native("copy.bin"));
            if (!copied || copy.size() > size)
                out += "bad copy " + std::to_string(i) + " ";
        }
        return out.empty() ? std::string("ended") : out;
    });
    ::kill(cutter, SIGKILL);
    ::waitpid(cutter, nullptr, 0);
    ASSERT_TRUE(result.finished) << result.output;
    EXPECT_EQ(result.output, "ended");
}

TEST(ChangingSource, ASourceCutShortInTheMiddleOfTheCopyEndsIt) {
    // A large file is cut to one page by another process as soon as its copy has begun: the
    // copy ends where the file now ends. The copy has no name until it is complete, so the
    // cutter watches the room taken on the tmpfs the copy goes to. A round in which the copy
    // was over before the cut proves nothing, so rounds go on until one cut came midway (at
    // most a few).
    TempDir dir;
    constexpr off_t kSize = 128 * 1024 * 1024;
    ScopedTmpfs disk(dir.native("disk"), 2 * kSize);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    const std::string source = dir.native("big.bin");
    const std::string target = dir.native("disk/copy.bin");
    const std::string block(1024 * 1024, 'd');
    const auto used = [&] {
        struct statvfs st;
        return ::statvfs(disk.path().c_str(), &st) == 0
                   ? static_cast<off_t>((st.f_blocks - st.f_bfree) * st.f_frsize)
                   : off_t(-1);
    };
    bool midway = false;
    for (int round = 0; round < 12 && !midway; ++round) {
        ::unlink(target.c_str());
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (off_t at = 0; at < kSize; at += static_cast<off_t>(block.size()))
            ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        ::close(fd);
        const off_t before = used();
        const pid_t cutter = ::fork();
        ASSERT_GE(cutter, 0);
        if (cutter == 0) {
            // Exit status 0: the source was cut while the copy was under way.
            for (long wait = 0; wait < 100000000; ++wait) {
                const off_t now = used() - before;
                if (now > 0) {
                    const bool early = now < kSize / 2;
                    ::truncate(source.c_str(), 4096);
                    ::_exit(early ? 0 : 1);
                }
            }
            ::_exit(2);
        }
        const vxtest::WatchedResult result = vxtest::runWithWatchdog(60, [&] {
            return std::string(
                VxFileSystem::copyFile(dir / L"big.bin", dir / L"disk\\copy.bin", false)
                    ? "copied"
                    : "failed");
        });
        // The cutter ends by itself once it has seen the copy (which leaves a file there in
        // any case); it is killed only when it has not after 10 s.
        int status = 0;
        for (int wait = 0; wait < 1000 && ::waitpid(cutter, &status, WNOHANG) == 0; ++wait)
            ::usleep(10000);
        if (::waitpid(cutter, &status, WNOHANG) == 0) {
            ::kill(cutter, SIGKILL);
            ::waitpid(cutter, &status, 0);
        }
        ASSERT_TRUE(result.finished) << result.output;
        EXPECT_EQ(result.output, "copied");
        struct stat st;
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_LE(st.st_size, kSize);
        midway = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    EXPECT_TRUE(midway) << "no round cut the source while it was copied";
}

TEST(ChangingSource, AFileThatEndsBeforeItsSizeIsCopiedToItsEnd) {
    // Files of /sys and /proc report a size other than what reading them gives: 4,096 bytes
    // for a few bytes of text, or 0 for a page of it. The copy reads to the end of the file,
    // as it does for a file cut short while it is copied, and neither spins nor loses text.
    TempDir dir;
    const char* const sources[] = {"/sys/devices/system/cpu/online", "/proc/self/mounts"};
    for (const char* source : sources) {
        struct stat st;
        ASSERT_EQ(::stat(source, &st), 0) << source;
        const VxString from = vxtest::fromNativePath(source);
        const vxtest::WatchedResult result = vxtest::runWithWatchdog(30, [&] {
            const bool copied = VxFileSystem::copyFile(from, dir / L"copy.txt", true);
            return std::string(copied ? "copied " : "failed ") +
                   vxtest::readNativeFile(dir.native("copy.txt"));
        });
        ASSERT_TRUE(result.finished) << source << result.output;
        ASSERT_EQ(result.output.substr(0, 7), "copied ") << source;
        const std::string copy = result.output.substr(7);
        EXPECT_FALSE(copy.empty()) << source;
        EXPECT_NE(static_cast<off_t>(copy.size()), st.st_size) << source;
        EXPECT_EQ(copy.back(), '\n') << source;
    }
}

// -------------------------------------------------------------------------------------------
// The tree copy truly reports files it could not copy, and goes on.

TEST(TreeCopyResult, AnUnreadableFileMakesItFalseAndTheRestIsCopied) {
    TempDir dir;
    dir.file(L"src\\a.txt", "a");
    dir.file(L"src\\secret.txt", "s");
    dir.file(L"src\\sub\\b.txt", "b");
    dir.file(L"src\\z.txt", "z");
    ::chmod(dir.native("src/secret.txt").c_str(), 0);
    dir.file(L"merge\\a.txt", "old a"); // exists without overwrite: a silent skip
    const vxtest::ChildResult result = vxtest::runUnprivileged([&] {
        std::string out;
        out += VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", false) ? "1" : "0";
        const VxFileError failure = VxFileSystem::lastError();
        out += failure.code.value() == EACCES ? " EACCES " : " other ";
        out += failure.path.view().find(L"secret.txt") != std::wstring_view::npos ? "named" : "?";
        return out;
    });
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "0 EACCES named");
    EXPECT_EQ(
        treeOf(dir.native("dst")),
        (Tree{{"a.txt", "file:a"}, {"sub", "dir"}, {"sub/b.txt", "file:b"}, {"z.txt", "file:z"}}));
    ::chmod(dir.native("src/secret.txt").c_str(), 0644);
    ::unlink(dir.native("src/secret.txt").c_str());
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"merge", false));
    EXPECT_EQ(vxtest::readNativeFile(dir.native("merge/a.txt")), "old a");
}

TEST(TreeCopyResult, EntriesThatVanishDuringTheWalkAreSkipped) {
    // Another process keeps creating and removing files and folders in the source while it
    // is copied again and again: what vanishes between the listing and its copy is skipped,
    // and every copy is still a success holding every file that stays.
    TempDir dir;
    for (int i = 0; i < 20; ++i)
        dir.file((L"src\\stay" + std::to_wstring(i) + L".txt").c_str(), "stay");
    const std::string src = dir.native("src");
    const pid_t flicker = ::fork();
    ASSERT_GE(flicker, 0);
    if (flicker == 0) {
        for (long round = 0; round < 100000000; ++round) {
            const std::string n = std::to_string(round % 50);
            const std::string file = src + "/flicker" + n;
            const std::string folder = src + "/folder" + n;
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd >= 0)
                ::close(fd);
            ::mkdir(folder.c_str(), 0777);
            ::mkdir((folder + "/inner").c_str(), 0777);
            ::unlink(file.c_str());
            ::rmdir((folder + "/inner").c_str());
            ::rmdir(folder.c_str());
        }
        ::_exit(0);
    }
    const vxtest::WatchedResult result = vxtest::runWithWatchdog(120, [&] {
        std::string out;
        for (int i = 0; i < 200; ++i) {
            const VxString target = dir / (L"copy" + std::to_wstring(i)).c_str();
            if (!VxFileSystem::copyFolderRecursively(dir / L"src", target, false))
                out += "false in copy " + std::to_string(i) + "; ";
            for (int k = 0; k < 20; ++k) {
                const std::string stay =
                    vxtest::nativeOf(target) + "/stay" + std::to_string(k) + ".txt";
                if (vxtest::contentsOrMissing(stay) != "stay")
                    out +=
                        "stay" + std::to_string(k) + " missing in copy " + std::to_string(i) + "; ";
            }
        }
        return out.empty() ? std::string("all true") : out;
    });
    ::kill(flicker, SIGKILL);
    ::waitpid(flicker, nullptr, 0);
    ASSERT_TRUE(result.finished) << result.output;
    EXPECT_EQ(result.output, "all true");
}

TEST(CopyFileReplace, AFileThatMayNotBeWrittenIsNotReplaced) {
    TempDir dir;
    dir.file(L"new.txt", "new");
    dir.file(L"locked.txt", "locked");
    dir.file(L"open.txt", "open");
    ::chmod(dir.native("locked.txt").c_str(), 0444);
    ::chmod(dir.native("open.txt").c_str(), 0666);
    ::chmod(dir.native().c_str(), 0777);
    const vxtest::ChildResult result = vxtest::runUnprivileged([&] {
        std::string out;
        out += VxFileSystem::copyFile(dir / L"new.txt", dir / L"locked.txt", true) ? "1" : "0";
        out += VxFileSystem::copyFile(dir / L"new.txt", dir / L"open.txt", true) ? "1" : "0";
        return out;
    });
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "01");
    EXPECT_EQ(vxtest::readNativeFile(dir.native("locked.txt")), "locked");
    EXPECT_EQ(vxtest::readNativeFile(dir.native("open.txt")), "new");
}

// -------------------------------------------------------------------------------------------
// Copies keep the source's last-write time and permission bits.

TEST(CopyKeeps, LastWriteTimeAndPermissions) {
    TempDir dir;
    ScopedTmpfs disk(dir.native("disk"), kSmallDisk);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    const struct timespec when[2] = {{1000000000, 123456789}, {1234567890, 987654321}};
    const auto prepare = [&](const std::string& native, mode_t mode) {
        vxtest::writeNativeFile(native, "timed " + native);
        ASSERT_EQ(::chmod(native.c_str(), mode), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), when, 0), 0);
    };
    prepare(dir.native("a.txt"), 0640);
    prepare(dir.native("src/b.txt"), 0604);
    prepare(dir.native("src/sub/c.txt"), 0600);
    prepare(dir.native("moved.txt"), 0644);
    vxtest::writeNativeFile(dir.native("existing.txt"), "old");
    ::chmod(dir.native("existing.txt").c_str(), 0666);

    EXPECT_TRUE(VxFileSystem::copyFile(dir / L"a.txt", dir / L"new.txt", false));
    EXPECT_TRUE(VxFileSystem::copyFile(dir / L"a.txt", dir / L"existing.txt", true));
    EXPECT_TRUE(VxFileSystem::copy(dir / L"a.txt", dir / L"copied.txt"));
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", false));
    EXPECT_TRUE(VxFileSystem::rename(dir / L"moved.txt", dir / L"disk\\moved.txt"));
    struct Expected {
        const char* path;
        mode_t mode;
    };
    for (const Expected& e : {Expected{"new.txt", 0640}, Expected{"existing.txt", 0640},
                              Expected{"copied.txt", 0640}, Expected{"dst/b.txt", 0604},
                              Expected{"dst/sub/c.txt", 0600}, Expected{"disk/moved.txt", 0644}}) {
        struct stat st;
        ASSERT_EQ(::stat(dir.native(e.path).c_str(), &st), 0) << e.path;
        EXPECT_EQ(st.st_mtim.tv_sec, when[1].tv_sec) << e.path;
        EXPECT_EQ(st.st_mtim.tv_nsec, when[1].tv_nsec) << e.path;
        // New files get the source's bits as far as the creation mask lets them.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        const bool created = std::string(e.path) != "existing.txt";
        EXPECT_EQ(st.st_mode & 0777, created ? (e.mode & ~mask) : e.mode) << e.path;
    }
    EXPECT_EQ(vxtest::readNativeFile(dir.native("existing.txt")), "timed " + dir.native("a.txt"));
}

// -------------------------------------------------------------------------------------------
// Trees of any depth: a chain whose paths are far longer than any path may be.

constexpr const char* kLevelName = "level-of-a-deep-chain";

void makeLongChain(const std::string& base, std::size_t depth) {
    ASSERT_EQ(::mkdir(base.c_str(), 0777), 0);
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (std::size_t level = 0; level <= depth; ++level) {
        const int file = ::openat(fd, "file", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        const std::string text = std::to_string(level);
        ASSERT_EQ(::write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(file);
        if (level == depth)
            break;
        ASSERT_EQ(::mkdirat(fd, kLevelName, 0777), 0);
        const int next = ::openat(fd, kLevelName, O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    ::close(fd);
}

/// How many levels the chain below `base` has, or -1 when a level is not as made.
long longChainDepth(const std::string& base) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    long depth = 0;
    while (fd >= 0) {
        char text[32] = {};
        const int file = ::openat(fd, "file", O_RDONLY);
        const ssize_t n = file >= 0 ? ::read(file, text, sizeof text - 1) : -1;
        if (file >= 0)
            ::close(file);
        if (n <= 0 || std::to_string(depth) != std::string(text, static_cast<std::size_t>(n))) {
            ::close(fd);
            return -1;
        }
        const int next = ::openat(fd, kLevelName, O_RDONLY | O_DIRECTORY);
        ::close(fd);
        if (next < 0)
            return depth;
        fd = next;
        ++depth;
    }
    return -1;
}

TEST(DeepTrees, AChainFarBeyondPathMaxIsCopiedWhole) {
    TempDir dir;
    constexpr std::size_t kDepth = 1500; // paths of about 33,000 bytes
    const vxtest::WatchedResult result = vxtest::runWithWatchdog(120, [&] {
        vxtest::limitOpenDescriptors(256);
        makeLongChain(dir.native("s"), kDepth);
        if (::testing::Test::HasFatalFailure())
            return std::string("cannot make the chain");
        std::string out;
        vxtest::runOnThread(1024 * 1024, [&] {
            out += VxFileSystem::copyFolderRecursively(dir / L"s", dir / L"c", false) ? "1" : "0";
            out += " " + std::to_string(longChainDepth(dir.native("c")));
            // A second pass merges: everything exists, nothing changes, the answer is true.
            out += VxFileSystem::copyFolderRecursively(dir / L"s", dir / L"c", false) ? " 1" : " 0";
            out += VxFileSystem::copyFolderRecursively(dir / L"s", dir / L"c", true) ? "1" : "0";
            out += " " + std::to_string(longChainDepth(dir.native("c")));
        });
        return out;
    });
    VxFileSystem::removeAll(dir / L"s");
    VxFileSystem::removeAll(dir / L"c");
    ASSERT_TRUE(result.finished) << result.output;
    EXPECT_EQ(result.output, "1 1500 11 1500");
}

// -------------------------------------------------------------------------------------------
// Parallel copies: workers copy subtrees side by side, and the outcome is the serial copy's.

/// What a copy holds, for comparing two copies: every entry below the native folder `root`
/// (links not followed) with its type, and for a file its permission bits, last-write time
/// and bytes.
Tree copyContents(const std::string& root) {
    Tree tree;
    for (bfs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const std::string path = it->path().string();
        const std::string relative = it->path().lexically_relative(root).generic_string();
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            tree[relative] = "gone";
        } else if (S_ISDIR(st.st_mode)) {
            tree[relative] = "dir";
        } else if (S_ISREG(st.st_mode)) {
            tree[relative] = "file " + std::to_string(st.st_mode & 07777) + " " +
                             std::to_string(st.st_mtim.tv_sec) + "." +
                             std::to_string(st.st_mtim.tv_nsec) + " " +
                             vxtest::readNativeFile(path);
        } else {
            tree[relative] = "other " + std::to_string(st.st_mode);
        }
    }
    return tree;
}

/// The first path at which two trees differ, or "" when they are equal.
std::string firstDifference(const Tree& a, const Tree& b) {
    auto ia = a.begin();
    auto ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
        if (ia->first != ib->first)
            return std::min(ia->first, ib->first) + " is in one tree only";
        if (ia->second != ib->second)
            return ia->first + " differs";
    }
    if (ia != a.end())
        return ia->first + " is in the first tree only";
    if (ib != b.end())
        return ib->first + " is in the second tree only";
    return "";
}

/// A random tree of `folders` folders below the native folder `root`: files of random sizes,
/// bytes, permission bits and last-write times, links to files, to folders above them
/// (cycles), to a small shared subtree (which links back to the top) and to nothing, and a
/// FIFO. With `intoCopy`, links to the folders that a copy into `root`/out creates (the same
/// folders, there) as well.
void makeCopyTree(const std::string& root, unsigned seed, int folders, bool intoCopy) {
    std::mt19937 random(seed);
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0) << root;
    const mode_t modes[] = {0644, 0604, 0640, 0600, 0755, 0444, 0666};
    const auto addFiles = [&](const std::string& folder) {
        const auto files = static_cast<unsigned>(random() % 5);
        for (unsigned f = 0; f < files; ++f) {
            const std::string file = root + folder + "/f" + std::to_string(f);
            std::string data(random() % 20000, '\0');
            for (char& c : data)
                c = static_cast<char>(random());
            vxtest::writeNativeFile(file, data);
            ASSERT_EQ(::chmod(file.c_str(), modes[random() % std::size(modes)]), 0);
            const struct timespec when[2] = {
                {1000000000, 0},
                {static_cast<time_t>(1000000000 + random() % 500000000),
                 static_cast<long>(random() % 1000000000)}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), when, 0), 0);
            if (random() % 8 == 0)
                vxtest::makeLink("f" + std::to_string(f),
                                 root + folder + "/lf" + std::to_string(f));
        }
    };
    // The shared subtree: each link to it is copied anew, so it is small.
    std::vector<std::string> shared{"/shared"};
    ASSERT_EQ(::mkdir((root + shared[0]).c_str(), 0755), 0);
    for (int i = 0; i < 12; ++i) {
        const std::string folder = shared[random() % shared.size()] + "/s" + std::to_string(i);
        ASSERT_EQ(::mkdir((root + folder).c_str(), 0755), 0);
        shared.push_back(folder);
        addFiles(folder);
    }
    vxtest::makeLink(root, root + shared.back() + "/to-top");
    std::vector<std::string> made{""};
    for (int i = 0; i < folders; ++i) {
        const std::string folder = made[random() % made.size()] + "/d" + std::to_string(i);
        ASSERT_EQ(::mkdir((root + folder).c_str(), 0755), 0);
        made.push_back(folder);
        addFiles(folder);
    }
    for (int i = 0; i < folders / 4; ++i) {
        const std::string from = made[random() % made.size()];
        const std::string above =
            from.empty() ? "" : from.substr(0, from.rfind('/', random() % from.size()));
        vxtest::makeLink(root + (i % 4 == 0 ? shared[random() % shared.size()] : above),
                         root + from + "/ld" + std::to_string(i));
        if (i % 10 == 0)
            vxtest::makeLink("nothing", root + from + "/dangling" + std::to_string(i));
        if (intoCopy) {
            const std::string to = made[1 + random() % (made.size() - 1)];
            vxtest::makeLink(root + "/out" + to, root + from + "/lo" + std::to_string(i));
        }
    }
    ASSERT_EQ(::mkfifo((root + made[random() % made.size()] + "/fifo").c_str(), 0644), 0);
}

struct EqualCase {
    const char* what;
    bool inside; ///< the copy goes into the source (src/out), with links to what it creates
};

TEST(ParallelCopy, EqualsTheSerialCopyOnRandomTrees) {
    const EqualCase cases[] = {{"beside the source", false}, {"inside the source", true}};
    for (const EqualCase& c : cases) {
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            TempDir dir;
            ASSERT_EQ(::mkdir(dir.native("parallel").c_str(), 0755), 0);
            ASSERT_EQ(::mkdir(dir.native("serial").c_str(), 0755), 0);
            makeCopyTree(dir.native("parallel/src"), seed, 600, c.inside);
            makeCopyTree(dir.native("serial/src"), seed, 600, c.inside);
            if (::testing::Test::HasFatalFailure())
                return;
            const std::wstring target = c.inside ? L"\\src\\out" : L"\\copy";
            const auto copy = [&](const std::wstring& side, std::size_t descriptors) {
                return vxtest::runWithWatchdog(120, [&] {
                    // With few descriptors the copy runs on the calling thread alone.
                    if (descriptors)
                        vxtest::limitOpenDescriptors(descriptors);
                    return std::string(
                        VxFileSystem::copyFolderRecursively(dir / (side + L"\\src").c_str(),
                                                            dir / (side + target).c_str(), false,
                                                            vxtest::withThreads(0))
                            ? "1"
                            : "0");
                });
            };
            const vxtest::WatchedResult parallel = copy(L"parallel", 0);
            const vxtest::WatchedResult serial = copy(L"serial", 100);
            ASSERT_TRUE(parallel.finished) << parallel.output;
            ASSERT_TRUE(serial.finished) << serial.output;
            EXPECT_EQ(parallel.output, "1");
            EXPECT_EQ(serial.output, "1");
            const std::string copied = c.inside ? "/src/out" : "/copy";
            const Tree ours = copyContents(dir.native("parallel" + copied));
            const Tree alone = copyContents(dir.native("serial" + copied));
            EXPECT_GT(ours.size(), 1000u);
            EXPECT_EQ(firstDifference(ours, alone), "");
        }
    }
}

TEST(ParallelCopy, AFolderBeingCreatedIsNeverWalked) {
    // The copy goes into the source, and each folder links to the copies of the next folders
    // in its parent's listing: a worker reads one folder while another creates the next ones,
    // just what the links lead to. A link to a folder that the copy creates is never
    // followed, so the copy holds the folders, empty.
    TempDir dir;
    const std::string g = dir.native("src/g");
    ASSERT_TRUE(bfs::create_directories(g));
    Tree expected{{"g", "dir"}};
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(::mkdir((g + "/s" + std::to_string(i)).c_str(), 0755), 0);
        expected["g/s" + std::to_string(i)] = "dir";
    }
    std::vector<std::string> order; // as the listing gives them
    for (bfs::directory_iterator it(g), end; it != end; ++it)
        order.push_back(it->path().filename().string());
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (std::size_t next = i + 1; next < order.size() && next <= i + 3; ++next)
            vxtest::makeLink(dir.native("src/out/g/" + order[next]),
                             g + "/" + order[i] + "/l" + std::to_string(next - i));
    }
    const vxtest::WatchedResult result = vxtest::runWithWatchdog(120, [&] {
        std::string out;
        for (int round = 0; round < 5; ++round) {
            out += VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"src\\out", false,
                                                       vxtest::withThreads(0))
                       ? "1"
                       : "0";
            const std::string difference = firstDifference(treeOf(dir.native("src/out")), expected);
            if (!difference.empty())
                out += " (" + difference + ") ";
            VxFileSystem::removeAll(dir / L"src\\out");
        }
        return out;
    });
    ASSERT_TRUE(result.finished) << result.output;
    EXPECT_EQ(result.output, "11111");
}

struct DeepFailureCase {
    const char* what;
    bool inDestination; ///< a destination folder cannot be created (else: a source folder
                        ///< cannot be opened)
};

TEST(ParallelCopy, AFailureDeepInOneWorkerReachesTheCaller) {
    const DeepFailureCase cases[] = {{"source folder that cannot be opened", false},
                                     {"destination folder that cannot be created", true}};
    for (const DeepFailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makeCopyTree(dir.native("src"), 7, 400, false);
        if (::testing::Test::HasFatalFailure())
            return;
        // Deep in one branch a folder that cannot be opened, or whose copy cannot be created.
        std::string branch;
        for (int level = 0; level < 12; ++level)
            branch += "/z";
        ASSERT_TRUE(bfs::create_directories(dir.native("src" + branch + "/locked")));
        vxtest::writeNativeFile(dir.native("src" + branch + "/locked/secret"), "s");
        if (!c.inDestination) {
            ASSERT_EQ(::chmod(dir.native("src" + branch + "/locked").c_str(), 0), 0);
        }
        const std::string failing = (c.inDestination ? "dst" : "src") + branch + "/locked";
        const vxtest::ChildResult child = vxtest::runUnprivileged([&] {
            ::alarm(120); // the watchdog: a copy that hangs ends the child, and the test fails
            std::string out;
            const std::size_t before = vxtest::openDescriptorCount();
            for (int round = 0; round < 5; ++round) {
                const std::string copy = "copy" + std::to_string(round);
                if (c.inDestination) {
                    // The folder to create it in exists already and may not be written.
                    std::string folder = dir.native(copy);
                    ::mkdir(folder.c_str(), 0755);
                    for (int level = 0; level < 12; ++level)
                        ::mkdir((folder += "/z").c_str(), 0755);
                    ::chmod(folder.c_str(), 0555);
                }
                try {
                    VxFileSystem::copyFolderRecursively(dir / L"src",
                                                        vxtest::fromNativePath(dir.native(copy)),
                                                        false, vxtest::withThreads(0));
                    out += "nothing thrown; ";
                } catch (const bfs::filesystem_error& error) {
                    std::string named = error.path1().string();
                    if (named.compare(0, dir.native(copy).size(), dir.native(copy)) == 0)
                        named = "dst" + named.substr(dir.native(copy).size());
                    else
                        named = named.substr(dir.native().size() + 1);
                    out += std::to_string(error.code().value()) + " " + named + " ";
                    const VxFileError failure = VxFileSystem::lastError();
                    out +=
                        failure.code.value() == error.code().value() &&
                                failure.path.view().find(L"z\\z\\locked") != std::wstring_view::npos
                            ? "recorded; "
                            : "not recorded; ";
                }
            }
            // Every worker was joined and every descriptor closed.
            if (vxtest::openDescriptorCount() != before)
                out += "descriptors left open";
            return out;
        });
        ::chmod(dir.native("src" + branch + "/locked").c_str(), 0755);
        ASSERT_TRUE(child.completed) << child.output;
        std::string expected;
        for (int round = 0; round < 5; ++round)
            expected += std::to_string(EACCES) + " " + failing + " recorded; ";
        EXPECT_EQ(child.output, expected);
    }
}

TEST(ParallelCopy, ACycleReachedByManyWorkersIsEnteredOncePerDescent) {
    // Many folders, each linking to one shared folder that links back to the top, to itself,
    // and (from a subfolder) to the first of the many: every worker meets the cycles, and
    // each descent enters a folder once.
    TempDir dir;
    dir.file(L"shared\\s", "s");
    vxtest::makeLink(dir.native("top"), dir.native("shared/back"));
    vxtest::makeLink(".", dir.native("shared/self"));
    Tree expected;
    constexpr int kFolders = 200;
    for (int i = 0; i < kFolders; ++i) {
        const std::string name = "b" + std::to_string(i);
        vxtest::writeNativeFile(dir.native("top/" + name + "/f"), name);
        vxtest::makeLink(dir.native("shared"), dir.native("top/" + name + "/to-shared"));
        expected[name] = "dir";
        expected[name + "/f"] = "file:" + name;
        expected[name + "/to-shared"] = "dir";
        expected[name + "/to-shared/s"] = "file:s";
        expected[name + "/to-shared/inner"] = "dir";
        if (i != 0) {
            // b0 below the shared folder: itself once more, but not the shared folder again.
            expected[name + "/to-shared/inner/first"] = "dir";
            expected[name + "/to-shared/inner/first/f"] = "file:b0";
        }
    }
    ASSERT_TRUE(bfs::create_directory(dir.native("shared/inner")));
    vxtest::makeLink(dir.native("top/b0"), dir.native("shared/inner/first"));
    const vxtest::WatchedResult result = vxtest::runWithWatchdog(120, [&] {
        std::string out;
        for (int round = 0; round < 5; ++round) {
            const std::string copy = "copy" + std::to_string(round);
            out += VxFileSystem::copyFolderRecursively(dir / L"top",
                                                       vxtest::fromNativePath(dir.native(copy)),
                                                       false, vxtest::withThreads(0))
                       ? "1"
                       : "0";
        }
        return out;
    });
    ASSERT_TRUE(result.finished) << result.output;
    EXPECT_EQ(result.output, "11111");
    for (int round = 0; round < 5; ++round)
        EXPECT_EQ(firstDifference(treeOf(dir.native("copy" + std::to_string(round))), expected), "")
            << "round " << round;
}

TEST(ParallelCopy, RunningOutOfRoomSaysSoAndLeavesOnlyWholeFiles) {
    // Many folders, so that workers copy side by side when the disk fills.
    TempDir dir;
    ScopedTmpfs disk(dir.native("disk"), kSmallDisk);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    for (int i = 0; i < 40; ++i) {
        const std::string folder = "src/g" + std::to_string(i % 5) + "/d" + std::to_string(i);
        for (int f = 0; f < 3; ++f) {
            const std::size_t size = 20 * 1024 * static_cast<std::size_t>(1 + (i + f) % 4);
            vxtest::writeNativeFile(dir.native(folder + "/f" + std::to_string(f) + ".bin"),
                                    pattern(size, static_cast<char>('a' + (i + f) % 26)));
        }
    }
    const Tree source = treeOf(dir.native("src"));
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "no overwrite");
        const vxtest::WatchedResult result = vxtest::runWithWatchdog(120, [&] {
            const bool copied = VxFileSystem::copyFolderRecursively(
                dir / L"src", dir / L"disk\\copy", overwrite, vxtest::withThreads(0));
            std::string out = copied ? "1 " : "0 ";
            const VxFileError failure = VxFileSystem::lastError();
            out += std::to_string(failure.code.value());
            out += failure.path.view().empty() ? " unnamed" : " named";
            return out;
        });
        ASSERT_TRUE(result.finished) << result.output;
        EXPECT_EQ(result.output, "0 " + std::to_string(ENOSPC) + " named");
        // Every file in the copy is complete, and no hidden file of a copy is left.
        const Tree copy = treeOf(dir.native("disk/copy"));
        for (const auto& [path, what] : copy) {
            ASSERT_EQ(source.count(path), 1u) << path;
            EXPECT_TRUE(source.at(path) == what) << path << " is not complete";
            EXPECT_EQ(path.find(".vxcopy"), std::string::npos) << path;
        }
        EXPECT_LT(copy.size(), source.size());
    }
}

} // namespace

#endif
