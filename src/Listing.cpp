// Folder listings, flat and recursive. The walk itself is the platform's (TreeWalk.h).
#include "internal/Diagnostics.h"
#include "internal/ErrorCodes.h"
#include "internal/Facade.h"
#include "internal/TreeWalk.h"

#include <boost/filesystem/operations.hpp>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace detail {

namespace {

/// An empty listing is a failure when the folder could not be read: records why.
void explainEmptyListing(const VxString& folder) {
    const bfs::path native = toNative(folder);
    boost::system::error_code ec;
    // Asked after the walk, so it describes the folder as it is now. An existing, readable folder
    // that is simply empty matches no branch below and records nothing.
    const bfs::file_status status = bfs::status(native, ec);
    // Tested first because it carries the system's own reason; the type checks only serve when
    // there is none. The last branch calls is_empty just for its error: the comma drops the answer
    // and tests ec.
    if (ec)
        recordFailure(fromBoost(ec));
    else if (status.type() == bfs::file_not_found)
        recordFailure(std::errc::no_such_file_or_directory);
    else if (status.type() != bfs::directory_file)
        recordFailure(std::errc::not_a_directory);
    else if (bfs::is_empty(native, ec), ec)
        recordFailure(fromBoost(ec));
}

} // namespace

// Shared by the four public listings, which differ only in filter and fullPaths. The caller must
// have opened an OperationScope: failures recorded here without a path take the folder from it.
VxBuffer<VxString> listEntries(const VxString& folder, bfs::file_type filter, bool recursive,
                               bool fullPaths, const VxTreeOptions& options) {
    VxBuffer<VxString> result;
    TreeCall call(options);
    call.run([&] {
        treewalk::listFolder(grammar::preferred(pathText(folder)), {filter, recursive, fullPaths},
                             result, call);
    });
    // Must come before the empty check: entries gathered so far are dropped, and
    // explainEmptyListing would otherwise overwrite the reason already recorded.
    if (call.givesFailure())
        return VxBuffer<VxString>(); // cancelled, or a failure was passed over: told already
    // Only an empty result costs the extra status query.
    if (result.count() == 0)
        explainEmptyListing(folder);
    return result;
}

} // namespace detail

const VxBuffer<VxString> VxFileSystem::list(const VxString& folder, bool recursive) {
    // Opens no scope of its own, since the overload it forwards to does.
    return list(folder, recursive, VxTreeOptions());
}

const VxBuffer<VxString> VxFileSystem::listFiles(const VxString& folder, bool recursive) {
    return listFiles(folder, recursive, VxTreeOptions());
}

const VxBuffer<VxString> VxFileSystem::listDirectories(const VxString& folder, bool recursive) {
    return listDirectories(folder, recursive, VxTreeOptions());
}

const VxBuffer<VxString> VxFileSystem::listFilenames(const VxString& folder, bool recursive) {
    return listFilenames(folder, recursive, VxTreeOptions());
}

const VxBuffer<VxString> VxFileSystem::list(const VxString& folder, bool recursive,
                                            const VxTreeOptions& options) {
    // Opened before the walk: an outermost scope clears the thread's previous failure, while a
    // nested one leaves the outer operation's in place.
    const OperationScope scope(folder);
    return listEntries(folder, bfs::status_error, recursive, true, options);
}

const VxBuffer<VxString> VxFileSystem::listFiles(const VxString& folder, bool recursive,
                                                 const VxTreeOptions& options) {
    const OperationScope scope(folder);
    return listEntries(folder, bfs::regular_file, recursive, true, options);
}

const VxBuffer<VxString> VxFileSystem::listDirectories(const VxString& folder, bool recursive,
                                                       const VxTreeOptions& options) {
    const OperationScope scope(folder);
    return listEntries(folder, bfs::directory_file, recursive, true, options);
}

const VxBuffer<VxString> VxFileSystem::listFilenames(const VxString& folder, bool recursive,
                                                     const VxTreeOptions& options) {
    const OperationScope scope(folder);
    // Same filter as list(), but with fullPaths false.
    return listEntries(folder, bfs::status_error, recursive, false, options);
}

} // namespace Tavrin::Voxmere::Foundation
