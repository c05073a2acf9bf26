// Bytes held by folder trees. The walk itself is the platform's (TreeWalk.h).
#include "internal/Facade.h"
#include "internal/ModuleState.h"
#include "internal/TreeWalk.h"

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace {

bool subfolderExists(const VxString& path) {
    return VxFileSystem::exists(path);
}

} // namespace

void VxFileSystem::getFolderSize(const VxString& folder, unsigned long long& total) {
    if (!exists(folder))
        return;
    // Every subfolder is asked about with exists() before it is measured. Without a protocol
    // the local answer cannot differ from what opening the subfolder finds out anyway, so
    // only an installed protocol is asked.
    treewalk::measureFolder(pathText(folder), total, g_protocol ? &subfolderExists : nullptr);
}

void VxFileSystem::getFolderSizes(const VxBuffer<VxString>& folders, unsigned long long& total) {
    for (std::uint32_t i = 0; i < folders.count(); ++i) {
        unsigned long long folderTotal = 0;
        getFolderSize(folders[i], folderTotal);
        total += folderTotal;
    }
}

} // namespace Tavrin::Voxmere::Foundation
