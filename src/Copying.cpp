// Copying entries and trees. The file copy itself (internal/FileCopy.h) and the tree walk
// (internal/TreeCopy.h) are the platform's; this file gives them the operations' results.
#include "internal/Diagnostics.h"
#include "internal/ErrorCodes.h"
#include "internal/Facade.h"
#include "internal/FileCopy.h"
#include "internal/TreeCopy.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace {

/// Records why copyOneFile() gave `outcome`: a source that is not a regular file is refused
/// by the library itself; otherwise the system's error, naming the side that failed.
void recordCopyFailure(CopyOutcome outcome, const std::error_code& ec, bool atTarget,
                       const VxString& from, const VxString& to) {
    if (outcome == CopyOutcome::notRegular) {
        recordFailure(bfs::is_directory(toNative(from)) ? std::errc::is_a_directory
                                                        : std::errc::operation_not_supported,
                      pathText(from));
        return;
    }
    recordFailure(ec, atTarget ? pathText(to) : pathText(from));
}

} // namespace

bool VxFileSystem::copy(const VxString& from, const VxString& to) {
    const OperationScope scope(from, to);
    const bfs::path target = toNative(to);
    if (bfs::exists(target)) {
        recordFailure(systemError(EEXIST), pathText(to));
        return false;
    }
    const bfs::path source = toNative(from);
    boost::system::error_code statusError;
    const bfs::file_status status = bfs::status(source, statusError);
    if (status.type() == bfs::regular_file) {
        std::error_code ec;
        bool atTarget = false;
        const CopyOutcome outcome =
            copyOneFile(source, target, false, ec, TargetLink::follow, &atTarget);
        if (outcome == CopyOutcome::copied)
            return true;
        recordCopyFailure(outcome, ec, atTarget, from, to);
        return false;
    }
    if (status.type() != bfs::directory_file) {
        // Missing, unreadable, or a FIFO, socket or device: never opened.
        if (statusError)
            recordFailure(fromBoost(statusError), pathText(from));
        else if (status.type() == bfs::file_not_found)
            recordFailure(std::errc::no_such_file_or_directory, pathText(from));
        else
            recordFailure(std::errc::operation_not_supported, pathText(from));
        return false;
    }
    // A folder is copied as a new empty folder: what fails is creating it.
    boost::system::error_code ec;
    bfs::copy(source, target, bfs::copy_options::none, ec);
    if (ec)
        recordFailure(fromBoost(ec), pathText(to));
    return !ec;
}

bool VxFileSystem::copyFile(const VxString& from, const VxString& to, bool overwrite) {
    const OperationScope scope(from, to);
    std::error_code ec;
    bool atTarget = false;
    const CopyOutcome outcome =
        copyOneFile(toNative(from), toNative(to), overwrite, ec, TargetLink::follow, &atTarget);
    if (outcome == CopyOutcome::copied)
        return true;
    recordCopyFailure(outcome, ec, atTarget, from, to);
    return false;
}

bool VxFileSystem::copyFolderRecursively(const VxString& from, const VxString& to, bool overwrite) {
    return copyFolderRecursively(from, to, overwrite, VxTreeOptions());
}

bool VxFileSystem::copyFolderRecursively(const VxString& from, const VxString& to, bool overwrite,
                                         const VxTreeOptions& options) {
    const OperationScope scope(from, to);
    TreeCall call(options);
    bool copied = false;
    Failure thrown; // what the copy recorded for the exception it throws
    try {
        call.run([&] {
            try {
                copied = copyTree(from, to, overwrite, call);
            } catch (const bfs::filesystem_error&) {
                thrown = lastFailure();
                throw;
            }
        });
    } catch (const bfs::filesystem_error&) {
        // Telling the failures met before it records them; the call's reason is the exception's
        // where the copy recorded one for it on this thread.
        if (thrown.code)
            recordFailure(thrown.code, thrown.path);
        throw;
    }
    return copied && !call.cancelled();
}

} // namespace Tavrin::Voxmere::Foundation
