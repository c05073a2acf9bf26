// Whether files can really be created in a folder: write a probe file, make the system store
// it, and remove it. A folder counts as writable only when the text reached the disk and the
// file was closed without error, so a full disk is not writable.
#include "internal/Diagnostics.h"
#include "internal/ErrorCodes.h"
#include "internal/Facade.h"
#include "internal/ProbeFile.h"

#include <VxUUID.h>

#include <cerrno>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

bool VxFileSystem::canWriteDirectory(const VxString& directory) {
    const OperationScope scope(directory);
    if (!isDirectory(directory)) {
        recordFailure(systemError(ENOTDIR));
        return false;
    }
    const VxUUID id;
    const VxString probe = combine(directory, VxString(id.getWString()));

    std::error_code ec;
    const ProbeOutcome outcome = writeProbeFile(toNative(probe), ec); // the one native boundary
    if (outcome != ProbeOutcome::notCreated)
        remove(probe);
    if (outcome != ProbeOutcome::stored) {
        recordFailure(ec);
        return false;
    }
    return true;
}

} // namespace Tavrin::Voxmere::Foundation
