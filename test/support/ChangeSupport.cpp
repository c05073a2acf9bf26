/*
 * Builds and inspects native trees for the file operation tests. One part turns a tree into a map
 * that can be compared before and after an operation; another makes very deep folder chains and
 * measures them again, moving from one open descriptor to the next so that no long path is ever
 * formed. The last part holds a folder append-only for the lifetime of an object.
 */
#include "support/ChangeSupport.h"

#include "support/TestSupport.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bfs = boost::filesystem;

namespace vxtest {

std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (bfs::recursive_directory_iterator it(root), end; it != end; ++it) {
        // Purely textual, so a link in the path is not resolved and keys stay relative to the
        // root, such as "a/b".
        const std::string relative = it->path().lexically_relative(root).generic_string();
        // The link's own status is read, and links are tested first; a link to a folder is thus
        // recorded as a link and not as "dir".
        const bfs::file_status status = it->symlink_status();
        if (bfs::is_symlink(status))
            tree[relative] = "link->" + bfs::read_symlink(it->path()).string();
        else if (bfs::is_directory(status))
            tree[relative] = "dir";
        else
            tree[relative] = "file:" + readNativeFile(it->path().string());
    }
    return tree;
}

#if !defined(_WIN32)

namespace {

void writeAt(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, name, 1) != 1)
        throw std::runtime_error(std::string("cannot write ") + name + ": " + std::strerror(errno));
    ::close(fd);
}

} // namespace

void makeFolderChain(const std::string& base, std::size_t depth) {
    bfs::create_directories(base);
    int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw std::runtime_error("cannot open " + base);
    // The files are written before the depth test, so the deepest level gets them too. With depth
    // 2, levels 0, 1 and 2 hold "a" and "z", and "d" is made in levels 0 and 1 only.
    for (std::size_t level = 0;; ++level) {
        writeAt(folder, "a");
        writeAt(folder, "z");
        if (level == depth)
            break;
        if (::mkdirat(folder, "d", 0755) != 0)
            throw std::runtime_error(std::string("mkdirat: ") + std::strerror(errno));
        const int child = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        if (child < 0)
            throw std::runtime_error(std::string("openat: ") + std::strerror(errno));
        folder = child;
    }
    ::close(folder);
}

long folderChainDepth(const std::string& base) {
    int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (long level = 0; folder >= 0; ++level) {
        std::set<std::string> names;
        // The stream takes over the descriptor it is given and closedir() closes it, so it gets a
        // duplicate; the original is still needed for openat() below.
        if (DIR* stream = ::fdopendir(::dup(folder))) {
            while (const dirent* entry = ::readdir(stream))
                names.insert(entry->d_name);
            ::closedir(stream);
        }
        // A level without "d" counts as the last, and its number is the depth: a chain made with
        // depth 2 gives 2, a base with only "a" and "z" gives 0.
        const bool last = names.count("d") == 0;
        const std::set<std::string> expected =
            last ? std::set<std::string>{".", "..", "a", "z"}
                 : std::set<std::string>{".", "..", "a", "d", "z"};
        // O_NOFOLLOW makes a link named "d" fail to open. The descriptor is then -1, the loop ends
        // and the result is -1.
        const int child =
            names == expected && !last
                ? ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                : -1;
        ::close(folder);
        if (names != expected)
            return -1;
        if (last)
            return level;
        folder = child;
    }
    return -1;
}

UndeletableFolder::UndeletableFolder(std::string folder) : m_folder(std::move(folder)) {
    setAppendOnly(true);
}

UndeletableFolder::~UndeletableFolder() {
    // An error means the attribute was not set by this object, so there is nothing to clear.
    if (m_error.empty())
        setAppendOnly(false);
}

bool UndeletableFolder::setAppendOnly(bool on) {
    const int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_error = std::string("open: ") + std::strerror(errno);
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // The flags read just before are changed in this one bit and written back, which keeps the
        // folder's other attributes.
        flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!done && on)
        m_error = std::string("FS_IOC_SETFLAGS: ") + std::strerror(errno);
    ::close(fd);
    return done;
}

#endif

} // namespace vxtest
