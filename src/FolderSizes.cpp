// Bytes held by folder trees. The walk itself is the platform's (TreeWalk.h).
#include "internal/Diagnostics.h"
#include "internal/ErrorCodes.h"
#include "internal/Facade.h"
#include "internal/ModuleState.h"
#include "internal/TreeCall.h"
#include "internal/TreeWalk.h"

#include <boost/filesystem/operations.hpp>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace {

bool subfolderExists(const VxString& path) {
    return VxFileSystem::exists(path);
}

void measure(const VxString& folder, unsigned long long& total, treewalk::MeasureVisitor* failures,
             TreeCall& call) {
    if (!VxFileSystem::exists(folder)) {
        // The system's reason where it has one (a missing folder is its ENOENT).
        boost::system::error_code ec;
        bfs::status(toNative(folder), ec);
        if (ec)
            recordFailure(fromBoost(ec));
        else
            recordFailure(std::errc::no_such_file_or_directory);
        return;
    }
    // Every subfolder is asked about with exists() before it is measured. Without a protocol
    // the local answer cannot differ from what opening the subfolder finds out anyway, so
    // only an installed protocol is asked.
    treewalk::measureFolder(pathText(folder), total, g_protocol ? &subfolderExists : nullptr,
                            failures, call);
}

} // namespace

void detail::getFolderSizeReporting(const VxString& folder, unsigned long long& total,
                                    treewalk::MeasureVisitor& failures, unsigned threads) {
    VxTreeOptions options;
    options.threads = threads;
    TreeCall call(options);
    call.run([&] { measure(folder, total, &failures, call); });
}

void VxFileSystem::getFolderSize(const VxString& folder, unsigned long long& total) {
    getFolderSize(folder, total, VxTreeOptions());
}

void VxFileSystem::getFolderSizes(const VxBuffer<VxString>& folders, unsigned long long& total) {
    getFolderSizes(folders, total, VxTreeOptions());
}

void VxFileSystem::getFolderSize(const VxString& folder, unsigned long long& total,
                                 const VxTreeOptions& options) {
    const OperationScope scope(folder);
    TreeCall call(options);
    call.run([&] { measure(folder, total, nullptr, call); });
}

void VxFileSystem::getFolderSizes(const VxBuffer<VxString>& folders, unsigned long long& total,
                                  const VxTreeOptions& options) {
    const OperationScope scope;
    // One call for all the folders: one progress, one cancel.
    TreeCall call(options);
    call.run([&] {
        for (std::uint32_t i = 0; i < folders.count() && !call.cancelled(); ++i) {
            const OperationScope folderScope(folders[i]);
            unsigned long long folderTotal = 0;
            measure(folders[i], folderTotal, nullptr, call);
            total += folderTotal;
        }
    });
}

} // namespace Tavrin::Voxmere::Foundation
