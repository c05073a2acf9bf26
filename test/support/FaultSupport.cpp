/*
 * Supplies real fault conditions to tests: a size-limited file system mounted for an object's
 * lifetime, a writer that uses up its space, and a time-limited run of a function in a child
 * process. Mount failures are stored as text and not thrown, so a test has to ask whether the
 * mount succeeded before relying on it.
 */
#include "support/FaultSupport.h"

#include "support/TestSupport.h"

#if !defined(_WIN32)

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxtest {

ScopedTmpfs::ScopedTmpfs(std::string mountPoint, std::size_t bytes)
    : m_path(std::move(mountPoint)) {
    // A folder that already exists is accepted as the mount point.
    if (::mkdir(m_path.c_str(), 0777) != 0 && errno != EEXIST) {
        m_error = std::string("mkdir: ") + std::strerror(errno);
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        m_error = std::string("mount tmpfs (needs root): ") + std::strerror(errno);
        return;
    }
    m_mounted = true;
}

ScopedTmpfs::~ScopedTmpfs() {
    // Unmounting comes first because rmdir() cannot remove a folder that is still a mount point.
    if (m_mounted)
        ::umount2(m_path.c_str(), MNT_DETACH);
    ::rmdir(m_path.c_str());
}

std::size_t fillUp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    const std::vector<char> block(64 * 1024, 0);
    std::size_t total = 0;
    std::size_t size = block.size();
    // A short write counts what was accepted and keeps the size; a refused one halves it, from
    // 65536 down to 1 and then 0, which ends the loop.
    while (size > 0) {
        const ssize_t n = ::write(fd, block.data(), size);
        if (n > 0)
            total += static_cast<std::size_t>(n);
        else
            size /= 2; // the last pages: smaller writes until not one byte more fits
    }
    ::close(fd);
    return total;
}

WatchedResult runWithWatchdog(unsigned seconds, const std::function<std::string()>& body) {
    const ChildResult child = runInChild(body, false, seconds);
    return WatchedResult{child.completed, child.output};
}

std::string contentsOrMissing(const std::string& nativePath) {
    std::ifstream stream(nativePath, std::ios::binary);
    if (!stream)
        return "<missing>";
    std::ostringstream out;
    out << stream.rdbuf();
    return out.str();
}

} // namespace vxtest

#endif
