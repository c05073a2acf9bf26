// Moves on POSIX.
#include "internal/NativeChanges.h"

#include "FileCopy_posix.h"
#include "HostCalls_posix.h"
#include "internal/ErrorCodes.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavrin::Voxmere::Foundation::detail {

namespace bfs = boost::filesystem;

namespace {

/// The reason in errno.
std::error_code lastErrno() noexcept {
    return systemError(errno);
}

/// A regular file moved to another file system: copied (data, bits, times) and then unlinked.
/// An existing file at `to` is replaced only by a complete copy, in one step, so a failed move
/// leaves it as it was. As on Windows, a source that cannot be unlinked afterwards (a read-only
/// volume, a folder that may not be written) stays beside its copy, and the move fails with
/// the reason.
std::error_code moveFileAcross(const bfs::path& from, const bfs::path& to) {
    std::error_code error;
    if (posixcopy::copyFileAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), true, error, nullptr,
                              TargetLink::replace) != CopyOutcome::copied)
        return error ? error : systemError(EIO);
    if (::unlink(from.c_str()) != 0 && errno != ENOENT)
        return lastErrno();
    return {};
}

std::error_code moveAt(const bfs::path& from, const bfs::path& to) {
    struct stat source;
    if (::lstat(from.c_str(), &source) != 0)
        return lastErrno();
    if (S_ISDIR(source.st_mode)) {
        // A folder never replaces an existing entry (POSIX would replace an empty folder):
        // in one step where the system can, else after a look at the destination.
#if VX_LINUX_CALLS && defined(RENAME_NOREPLACE)
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        if (errno != EINVAL && errno != ENOSYS && errno != EEXIST)
            return lastErrno();
#endif
        struct stat target;
        if (::lstat(to.c_str(), &target) == 0) {
            if (target.st_dev != source.st_dev || target.st_ino != source.st_ino)
                return systemError(EEXIST);
            // `to` names the folder itself: a move onto itself changes nothing
        } else if (errno != ENOENT) {
            return lastErrno();
        }
    }
    if (::rename(from.c_str(), to.c_str()) == 0)
        return {};
    if (errno == EXDEV && S_ISREG(source.st_mode))
        return moveFileAcross(from, to);
    return lastErrno();
}

/// Whether the source side refuses the caller a move of `from` (whose status is `source`) to
/// `to`: its folder may not be written or searched; that folder is sticky and neither it nor
/// the entry is the caller's; or the entry is a folder that goes to another parent and may not
/// be written itself (its ".." changes).
bool sourceRefusesMove(const bfs::path& from, const bfs::path& to, const struct stat& source) {
    const bfs::path sourceFolder = from.has_parent_path() ? from.parent_path() : bfs::path(".");
    if (::faccessat(AT_FDCWD, sourceFolder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return true;
    struct stat folder;
    if (::stat(sourceFolder.c_str(), &folder) != 0)
        return true;
    const uid_t caller = ::geteuid();
    if ((folder.st_mode & S_ISVTX) != 0 && caller != 0 && caller != folder.st_uid &&
        caller != source.st_uid)
        return true;
    if (S_ISDIR(source.st_mode)) {
        const bfs::path targetFolder = to.has_parent_path() ? to.parent_path() : bfs::path(".");
        struct stat target;
        const bool otherParent = ::stat(targetFolder.c_str(), &target) != 0 ||
                                 target.st_dev != folder.st_dev || target.st_ino != folder.st_ino;
        if (otherParent && ::faccessat(AT_FDCWD, from.c_str(), W_OK, AT_EACCESS) != 0)
            return true;
    }
    return false;
}

} // namespace

void moveEntry(const bfs::path& from, const bfs::path& to, std::error_code& ec) {
    ec = moveAt(from, to);
}

bool moveFailedAtDestination(const bfs::path& from, const bfs::path& to,
                             const std::error_code& ec) {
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
    case EROFS:
        return !sourceRefusesMove(from, to, source);
    default:
        return false;
    }
}

} // namespace Tavrin::Voxmere::Foundation::detail
