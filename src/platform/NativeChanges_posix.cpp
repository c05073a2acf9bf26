// Moves on POSIX.
#include "internal/NativeChanges.h"

#include "FileCopy_posix.h"
#include "HostCalls_posix.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavrin::Voxmere::Foundation::detail {

namespace bfs = boost::filesystem;

namespace {

void setError(boost::system::error_code& ec, int error) {
    ec.assign(error, boost::system::system_category());
}

} // namespace
namespace {

/// A regular file moved to another file system: copied (data, bits, times) and then unlinked.
/// An existing file at `to` is replaced only by a complete copy, in one step, so a failed move
/// leaves it as it was. As on Windows, a source that cannot be unlinked afterwards (a read-only
/// volume, a folder that may not be written) stays beside its copy, and the move fails with
/// the reason.
int moveFileAcross(const bfs::path& from, const bfs::path& to) {
    int error = 0;
    if (posixcopy::copyFileAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), true, error, nullptr,
                              TargetLink::replace) != CopyOutcome::copied)
        return error != 0 ? error : EIO;
    if (::unlink(from.c_str()) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

int moveAt(const bfs::path& from, const bfs::path& to) {
    struct stat source;
    if (::lstat(from.c_str(), &source) != 0)
        return errno;
    if (S_ISDIR(source.st_mode)) {
        // A folder never replaces an existing entry (POSIX would replace an empty folder):
        // in one step where the system can, else after a look at the destination.
#if VX_LINUX_CALLS && defined(RENAME_NOREPLACE)
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != EEXIST)
            return errno;
#endif
        struct stat target;
        if (::lstat(to.c_str(), &target) == 0) {
            if (target.st_dev != source.st_dev || target.st_ino != source.st_ino)
                return EEXIST;
            // `to` names the folder itself: a move onto itself changes nothing
        } else if (errno != ENOENT) {
            return errno;
        }
    }
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno == EXDEV && S_ISREG(source.st_mode))
        return moveFileAcross(from, to);
    return errno;
}

} // namespace

void moveEntry(const bfs::path& from, const bfs::path& to, boost::system::error_code& ec) {
    ec.clear();
    if (const int error = moveAt(from, to))
        setError(ec, error);
}

bool moveFailedAtDestination(const bfs::path& from, const bfs::path& /*to*/,
                             const boost::system::error_code& ec) {
    struct stat source;
    if (::lstat(from.c_str(), &source) != 0)
        return false; // the source is missing or cannot be reached
    switch (ec.value()) {
    case ENOENT: // the source is there: the folder of `to` is missing
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case ENOTDIR:
    case ENOSPC:
    case EDQUOT:
    case EMLINK:
        return true;
    case EACCES:
    case EPERM:
    case EROFS: {
        // The source's folder refuses the caller first; otherwise the destination does.
        const bfs::path sourceFolder = from.has_parent_path() ? from.parent_path() : ".";
        return ::faccessat(AT_FDCWD, sourceFolder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    }
    default:
        return false;
    }
}

} // namespace Tavrin::Voxmere::Foundation::detail
