#include "support/FaultSupport.h"

#if !defined(_WIN32)

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vxtest {

ScopedTmpfs::ScopedTmpfs(std::string mountPoint, std::size_t bytes)
    : m_path(std::move(mountPoint)) {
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
    int channel[2];
    WatchedResult result;
    if (::pipe(channel) != 0) {
        result.output = "pipe failed";
        return result;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        result.output = "fork failed";
        return result;
    }
    if (child == 0) {
        ::close(channel[0]);
        std::string message;
        try {
            message = body();
        } catch (const std::exception& error) {
            message = std::string("exception: ") + error.what();
        }
        std::size_t written = 0;
        while (written < message.size()) {
            const ssize_t n =
                ::write(channel[1], message.data() + written, message.size() - written);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    pollfd watch{channel[0], POLLIN, 0};
    int waited = 0;
    char buffer[4096];
    bool ended = false;
    while (!ended) {
        const int ready = ::poll(&watch, 1, 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (++waited >= static_cast<int>(seconds)) {
                ::kill(child, SIGKILL);
                result.output +=
                    " (killed by the watchdog after " + std::to_string(seconds) + " s)";
                break;
            }
            continue;
        }
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        else
            ended = true;
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.finished = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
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
