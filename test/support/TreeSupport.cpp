/*
 * Builds and removes folder trees for tests, and runs test bodies under tight limits of stack or
 * descriptors. makeChain and removeTree hold one open folder and move by single names relative to
 * it, so path length does not bound their depth; DeepChain pairs the two for the life of an
 * object. makeRandomTree works with full paths instead and adds up the expected bytes while it
 * writes. On Windows the chain functions throw, and the limits have no effect.
 */
#include "support/TreeSupport.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <random>
#include <stdexcept>
#include <vector>

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vxtest {

void makeLink(const std::string& target, const std::string& link) {
    namespace bfs = boost::filesystem;
    const bfs::path at(link);
    // A relative target counts from the link's folder, not from the current directory, so it is
    // resolved that way just for the folder test. The link itself stores `target` unchanged.
    const bfs::path resolved =
        bfs::path(target).is_absolute() ? bfs::path(target) : at.parent_path() / target;
    boost::system::error_code ec;
    // With the error code, a missing target is simply not a folder and gets a file link. Windows
    // keeps the two kinds of link apart.
    if (bfs::is_directory(resolved, ec))
        bfs::create_directory_symlink(target, at);
    else
        bfs::create_symlink(target, at);
}

#if !defined(_WIN32)

namespace {

// O_NOFOLLOW with O_DIRECTORY makes opening a link fail, so a walk cannot leave the tree through
// one.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Reads errno, so call it before anything else can overwrite the failed call's value.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool isDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

/// Removes every entry of the open folder `fd` that is not a folder; returns the name of
/// one subfolder, or "" when none is left.
std::string clearFiles(int fd) {
    // closedir() also closes the descriptor that the stream took over, so the stream gets a
    // duplicate and the caller's `fd` stays open.
    const int copy = ::dup(fd);
    DIR* const stream = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!stream)
        fail("fdopendir");
    std::string folder;
    while (const dirent* entry = ::readdir(stream)) {
        if (isDot(entry->d_name))
            continue;
        // Without following links, a link to a folder does not count as a folder and is unlinked
        // like a file.
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // The name is copied because `entry` points into memory that belongs to the stream,
            // which is closed before the return.
            folder = entry->d_name;
            break;
        }
        ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(stream);
    return folder;
}

} // namespace

// The offsets 0, 7, 13 and 19 differ modulo the 24 letters, so names within one level never clash.
// Level 0 makes folder n holding file a, link h and, if asked, folder link t; level 20 makes
// folder j with u, d and p.
void makeChain(const std::string& root, std::size_t levels, const std::string& folderLink) {
    static const char letters[] = "abcdefghijklmnopqrstuvwx";
    constexpr std::size_t kLetters = sizeof letters - 1;
    int fd = ::open(root.c_str(), kFolderFlags);
    if (fd < 0)
        fail("open " + root);
    for (std::size_t level = 0; level < levels; ++level) {
        const std::string folder(1, letters[(level + 13) % kLetters]);
        if (::mkdirat(fd, folder.c_str(), 0755) != 0 && errno != EEXIST)
            fail("mkdirat");
        // The parent is closed as soon as the child is open, so the number of open descriptors
        // does not grow with the depth.
        const int child = ::openat(fd, folder.c_str(), kFolderFlags);
        ::close(fd);
        if (child < 0)
            fail("openat");
        fd = child;
        const std::string file(1, letters[level % kLetters]);
        const std::string link(1, letters[(level + 7) % kLetters]);
        const int out = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0)
            fail("create file");
        const bool written = ::write(out, "x", 1) == 1;
        ::close(out);
        if (!written || (::symlinkat(file.c_str(), fd, link.c_str()) != 0 && errno != EEXIST))
            fail("write or link");
        const std::string other(1, letters[(level + 19) % kLetters]);
        if (!folderLink.empty() && ::symlinkat(folderLink.c_str(), fd, other.c_str()) != 0)
            fail("link to a folder");
    }
    ::close(fd);
}

// Goes down into one subfolder at a time until a folder has none left, then steps up and removes
// it by its name from `way`. Neither recursion nor long paths are needed.
void removeTree(const std::string& path) {
    int fd = ::open(path.c_str(), kFolderFlags);
    if (fd < 0) {
        ::unlink(path.c_str());
        return;
    }
    std::vector<std::string> way; // names from `path` down to the open folder
    for (;;) {
        const std::string folder = clearFiles(fd);
        // Mode 0700 lets the owner open and empty a folder whose permissions a test took away.
        if (!folder.empty()) {
            ::fchmodat(fd, folder.c_str(), 0700, 0);
            const int child = ::openat(fd, folder.c_str(), kFolderFlags);
            if (child < 0)
                fail("openat " + folder);
            ::close(fd);
            fd = child;
            way.push_back(folder);
            continue;
        }
        if (way.empty()) {
            ::close(fd);
            ::rmdir(path.c_str());
            return;
        }
        // Opening ".." gives a fresh descriptor that lists the parent from its start. The old one
        // could not, because a duplicate made by dup() shares its read position.
        const int parent = ::openat(fd, "..", kFolderFlags & ~O_NOFOLLOW);
        ::close(fd);
        if (parent < 0)
            fail("openat ..");
        fd = parent;
        // A folder that is not empty is no error here: the next clearFiles() on the parent can
        // find it again.
        if (::unlinkat(fd, way.back().c_str(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY)
            fail("rmdir " + way.back());
        way.pop_back();
    }
}

DeepChain::DeepChain(const TempDir& dir, std::size_t extraLevels) {
    native = dir.native("chain");
    path = dir.folder(L"chain");
    // Each level adds two bytes, a slash and a letter, and the file in the deepest folder two
    // more. With a PATH_MAX of 4096 and a `native` of 35 bytes this gives 2029 levels: 35 + 4058 +
    // 2 = 4095.
    reachable = (PATH_MAX - 1 - native.size() - 2) / 2;
    levels = reachable + extraLevels;
    makeChain(native, levels);
}

// A chain declared after its TempDir is destroyed first, so the deep folders are gone before the
// TempDir removes the rest.
DeepChain::~DeepChain() {
    try {
        removeTree(native);
    } catch (...) {
    }
}

void runOnThread(std::size_t stackSize, const std::function<void()>& body) {
    // Lives on the caller's stack, which is valid for the thread because pthread_join() comes
    // before the return.
    struct Job {
        const std::function<void()>* body;
        std::exception_ptr error;
    } job{&body, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The system refuses sizes below its minimum for a thread's stack.
    if (pthread_attr_setstacksize(&attributes, stackSize) != 0)
        throw std::runtime_error("pthread_attr_setstacksize failed");
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            Job& self = *static_cast<Job*>(argument);
            // An exception that left the thread function would end the program, so it is stored
            // here and rethrown after the join.
            try {
                (*self.body)();
            } catch (...) {
                self.error = std::current_exception();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        throw std::runtime_error("pthread_create failed");
    pthread_join(thread, nullptr);
    if (job.error)
        std::rethrow_exception(job.error);
}

void limitOpenDescriptors(std::size_t limit) {
    struct rlimit value {};
    if (::getrlimit(RLIMIT_NOFILE, &value) != 0)
        fail("getrlimit");
    // Only the soft limit changes; the hard limit is passed back as getrlimit() gave it.
    value.rlim_cur = static_cast<rlim_t>(limit);
    if (::setrlimit(RLIMIT_NOFILE, &value) != 0)
        fail("setrlimit");
}

std::size_t openDescriptorCount() {
    DIR* const stream = ::opendir("/proc/self/fd");
    if (!stream)
        fail("opendir /proc/self/fd");
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(stream)) {
        if (!isDot(entry->d_name))
            ++count;
    }
    ::closedir(stream);
    // With only descriptors 0, 1 and 2 open, the loop counts four and the result is 3.
    return count - 1; // the descriptor of the stream itself
}

unsigned long long makeRandomTree(const std::string& root, unsigned seed, int folders,
                                  std::vector<std::string>* made_, bool folderLinks) {
    // Plain remainders of the engine's output are used because the standard fixes the mt19937
    // sequence; the same seed and arguments give the same tree. Adding or reordering a draw
    // changes every tree after it.
    std::mt19937 random(seed);
    std::vector<std::string> made{root};
    unsigned long long bytes = 0;
    for (int i = 0; i < folders; ++i) {
        const std::string parent = made[random() % made.size()];
        const std::string folder = parent + "/d" + std::to_string(i);
        ::mkdir(folder.c_str(), 0755);
        made.push_back(folder);
        const auto files = static_cast<unsigned>(random() % 6);
        for (unsigned f = 0; f < files; ++f) {
            const std::size_t size = random() % 3000;
            vxtest::writeNativeFile(folder + "/f" + std::to_string(f), std::string(size, 'x'));
            bytes += size;
            if (random() % 8 == 0) {
                // A link to the file counts the file again.
                vxtest::makeLink("f" + std::to_string(f), folder + "/lf" + std::to_string(f));
                bytes += size;
            }
        }
    }
    // Makes one folder link for every four folders, so 40 folders give 10. The targets start with
    // `root`, which must be absolute for them to resolve from the link's folder. They add nothing
    // to `bytes`.
    for (int i = 0; folderLinks && i < folders / 4; ++i) {
        const std::string from = made[random() % made.size()];
        const std::string to = made[random() % made.size()];
        vxtest::makeLink(to, from + "/ld" + std::to_string(i));
    }
    if (made_)
        *made_ = made;
    return bytes;
}

#else

// As the constructor always throws, no object exists and the destructor never runs.
DeepChain::DeepChain(const TempDir&, std::size_t) {
    throw std::runtime_error("DeepChain: POSIX only");
}
DeepChain::~DeepChain() = default;

void makeChain(const std::string&, std::size_t, const std::string&) {
    throw std::runtime_error("makeChain: POSIX only");
}
void removeTree(const std::string&) {
    throw std::runtime_error("removeTree: POSIX only");
}
// The body uses the caller's stack whatever size was asked for, and its exceptions pass straight
// through.
void runOnThread(std::size_t, const std::function<void()>& body) {
    body();
}
void limitOpenDescriptors(std::size_t) {}
// The constant makes a comparison of counts before and after a test come out equal.
std::size_t openDescriptorCount() {
    return 0;
}

#endif

} // namespace vxtest
