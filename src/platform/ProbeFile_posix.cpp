// The write probe's file on POSIX: write, fdatasync (fsync on systems other than Linux), and
// a close whose error counts.
#include "internal/ProbeFile.h"

#include "internal/ErrorCodes.h"

#include "HostCalls_posix.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

/// Makes the system store the data written to `fd`: 0, or -1 with errno. fsync, which also
/// stores the file's times, where fdatasync may not be declared.
int storeData(int fd) {
#if VX_LINUX_CALLS
    return ::fdatasync(fd);
#else
    return ::fsync(fd);
#endif
}

} // namespace

ProbeOutcome writeProbeFile(const boost::filesystem::path& path, std::error_code& ec) {
    const auto fail = [&ec](int error) { ec = systemError(error != 0 ? error : EIO); };
    ec.clear();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        fail(errno);
        return ProbeOutcome::notCreated;
    }
    static const char kText[] = "HELLO, WORLD!\n";
    const std::size_t size = sizeof kText - 1;
    std::size_t done = 0;
    int error = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, kText + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A disk that fills up may accept the text into the page cache and refuse it only here.
    if (error == 0 && storeData(fd) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    if (::close(fd) != 0 && errno != EINTR && error == 0)
        error = errno;
    if (error != 0) {
        fail(error);
        return ProbeOutcome::failed;
    }
    return ProbeOutcome::stored;
}

} // namespace Tavrin::Voxmere::Foundation::detail
