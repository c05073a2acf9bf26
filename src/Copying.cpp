// Copying entries and trees. The file copy itself (internal/FileCopy.h) and the tree walk
// (internal/TreeCopy.h) are the platform's; this file gives them the operations' results.
#include "internal/Diagnostics.h"
#include "internal/Facade.h"
#include "internal/FileCopy.h"
#include "internal/TreeCopy.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

bool VxFileSystem::copy(const VxString& from, const VxString& to) {
    const bfs::path target = toNative(to);
    if (bfs::exists(target)) {
        recordFailure(EEXIST, pathText(to));
        return false;
    }
    const bfs::path source = toNative(from);
    boost::system::error_code ec;
    const bfs::file_status status = bfs::status(source, ec);
    if (status.type() == bfs::regular_file) {
        if (copyOneFile(source, target, false, ec) == CopyOutcome::copied)
            return true;
        recordFailure(ec);
        return false;
    }
    if (status.type() != bfs::directory_file) {
        // Missing, unreadable, or a FIFO, socket or device: never opened.
        recordFailure(ec ? ec
                         : boost::system::errc::make_error_code(
                               boost::system::errc::operation_not_supported));
        return false;
    }
    ec.clear();
    bfs::copy(source, target, bfs::copy_options::none, ec);
    if (ec)
        recordFailure(ec);
    return !ec;
}

bool VxFileSystem::copyFile(const VxString& from, const VxString& to, bool overwrite) {
    boost::system::error_code ec;
    if (copyOneFile(toNative(from), toNative(to), overwrite, ec) == CopyOutcome::copied)
        return true;
    recordFailure(ec);
    return false;
}

bool VxFileSystem::copyFolderRecursively(const VxString& from, const VxString& to, bool overwrite) {
    return copyFolderRecursively(from, to, overwrite, VxTreeOptions());
}

bool VxFileSystem::copyFolderRecursively(const VxString& from, const VxString& to, bool overwrite,
                                         const VxTreeOptions& options) {
    return copyTree(from, to, overwrite, options.threads);
}

} // namespace Tavrin::Voxmere::Foundation
