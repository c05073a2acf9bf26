// The executable's own path and folder, the well-known folders, and finding a file in a
// list of folders.
#include "internal/Diagnostics.h"
#include "internal/Facade.h"
#include "internal/PlatformLocations.h"

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

VxString VxFileSystem::executablePath() {
    const OperationScope scope;
    return VxString(executableFilePath());
}

VxString VxFileSystem::executableFolderPath() {
    const OperationScope scope;
    // The result has no trailing "\" unless it is a root: C:\Apps\tool.exe gives C:\Apps, but
    // C:\tool.exe gives C:\.
    return parentPath(executablePath());
}

// A location outside Desktop to Downloads is refused before any lookup, and out changes only on
// success.
bool VxFileSystem::getSystemPath(SystemLocation location, VxString& out, bool create) {
    const OperationScope scope;
    if (location < Desktop || location > Downloads)
        return false;
    std::wstring folder;
    if (!knownFolderPath(location, create, folder))
        return false;
    out = VxString(std::move(folder));
    return true;
}

// Tries the name as given, then only its last element in each folder in list order: sub\a.txt with
// folder D:\x is tried as D:\x\a.txt. When nothing is found, out keeps its value.
bool VxFileSystem::findFirstExisting(VxString& out, const VxString& name,
                                     const VxBuffer<VxString>& folders) {
    const OperationScope scope(name);
    if (exists(name)) {
        out = name;
        return true;
    }
    const VxString last = filename(name);
    if (last.isEmpty())
        return false;
    for (std::uint32_t i = 0; i < folders.count(); ++i) {
        const VxString& folder = folders[i];
        // Joining onto an empty folder gives the bare name, which lies in no listed folder.
        if (pathText(folder).empty())
            continue;
        VxString candidate = combine(folder, last);
        if (exists(candidate)) {
            out = std::move(candidate);
            return true;
        }
    }
    return false;
}

} // namespace Tavrin::Voxmere::Foundation
