// Questions about one entry. Links are followed; no file-system error escapes.
#include "internal/Diagnostics.h"
#include "internal/ErrorCodes.h"
#include "internal/Facade.h"
#include "internal/ModuleState.h"

#include <boost/filesystem/operations.hpp>

#include <ctime>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace {

/// The status of `path`; nothing there is an answer, not a failure.
bfs::file_status statusOf(const VxString& path) {
    boost::system::error_code ec;
    const bfs::file_status status = bfs::status(toNative(path), ec);
    // A missing entry also sets ec, so the type is what tells it from a real failure.
    if (ec && status.type() != bfs::file_not_found)
        recordFailure(fromBoost(ec));
    return status;
}

} // namespace

// An installed protocol answers instead of the disk; of the queries here, only this one and
// fileSize consult it. On disk, a status that ends in an error type counts as not existing, with
// the failure already recorded by statusOf.
bool VxFileSystem::exists(const VxString& path) {
    const OperationScope scope(path);
    if (IVxFileProtocol* protocol = g_protocol)
        return protocol->exists(path.getWString());
    return bfs::exists(statusOf(path));
}

bool VxFileSystem::isFile(const VxString& path) {
    const OperationScope scope(path);
    return statusOf(path).type() == bfs::regular_file;
}

bool VxFileSystem::isDirectory(const VxString& path) {
    const OperationScope scope(path);
    return statusOf(path).type() == bfs::directory_file;
}

// True for a folder without entries or a file of zero bytes. A failed query is recorded and gives
// false.
bool VxFileSystem::isEmpty(const VxString& path) {
    const OperationScope scope(path);
    boost::system::error_code ec;
    const bool empty = bfs::is_empty(toNative(path), ec);
    if (ec)
        recordFailure(fromBoost(ec));
    return empty;
}

// Seconds since the epoch, or -1 when the time cannot be read.
std::int64_t VxFileSystem::lastWriteTime(const VxString& path) {
    const OperationScope scope(path);
    boost::system::error_code ec;
    const std::time_t time = bfs::last_write_time(toNative(path), ec);
    if (ec)
        recordFailure(fromBoost(ec));
    return ec ? -1 : static_cast<std::int64_t>(time);
}

// The time is in seconds since the epoch, the unit lastWriteTime returns. The result is true only
// when the disk accepted the change.
bool VxFileSystem::modifyLastWriteTime(const VxString& path, std::uint64_t time) {
    const OperationScope scope(path);
    boost::system::error_code ec;
    bfs::last_write_time(toNative(path), static_cast<std::time_t>(time), ec);
    if (ec)
        recordFailure(fromBoost(ec));
    return !ec;
}

std::int64_t VxFileSystem::fileSize(const VxString& path) {
    const OperationScope scope(path);
    if (IVxFileProtocol* protocol = g_protocol)
        return protocol->fileSize(path.getWString());
    boost::system::error_code ec;
    // On failure file_size returns the largest unsigned value, which the cast turns into -1; a
    // folder fails this way too.
    const auto size = static_cast<std::int64_t>(bfs::file_size(toNative(path), ec));
    if (ec)
        recordFailure(fromBoost(ec));
    return size;
}

std::int64_t VxFileSystem::fileSize(const VxBuffer<VxString>& paths) {
    const OperationScope scope;
    std::int64_t total = 0;
    for (std::uint32_t i = 0; i < paths.count(); ++i) {
        const std::int64_t size = fileSize(paths[i]);
        // A failed size of -1 must not lower the sum: 10, -1 and 5 give 15. A path listed twice
        // counts twice, and an empty list gives 0.
        if (size > 0)
            total += size;
    }
    return total;
}

bool VxFileSystem::isReadOnly(const VxString& path) {
    const OperationScope scope(path);
    // A missing entry has no permission bits, so without this test it would pass for read-only.
    if (!exists(path))
        return false;
    return (statusOf(path).permissions() & bfs::owner_write) == 0;
}

} // namespace Tavrin::Voxmere::Foundation
