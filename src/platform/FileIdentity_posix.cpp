// File identities on POSIX: device and inode.
#include "internal/FileIdentity.h"

#include "internal/ErrorCodes.h"

#include <cerrno>

#include <sys/stat.h>

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

FileIdentity fromStat(const struct stat& st) noexcept {
    // The inode number fills one 64-bit field, so the middle field is zero for every identity made
    // here and does not affect comparisons.
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), 0,
                        static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

FileIdentity identityOf(const boost::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    struct stat st;
    // stat() follows symbolic links, so a link gives the identity of its target and a dangling
    // link fails.
    if (::stat(path.c_str(), &st) != 0) {
        ec = systemError(errno);
        return {};
    }
    return fromStat(st);
}

FileIdentity identityOfOpen(std::intptr_t handle, std::error_code& ec) {
    ec.clear();
    struct stat st;
    // The handle is a file descriptor here, and it stays open for the caller.
    if (::fstat(static_cast<int>(handle), &st) != 0) {
        ec = systemError(errno);
        return {};
    }
    return fromStat(st);
}

} // namespace Tavrin::Voxmere::Foundation::detail
