// Executable and well-known folders. (Not implemented yet.)
#include "internal/Facade.h"

namespace Tavrin::Voxmere::Foundation {

VxString VxFileSystem::executablePath() {
    return VxString();
}

VxString VxFileSystem::executableFolderPath() {
    return VxString();
}

bool VxFileSystem::getSystemPath(SystemLocation, VxString&, bool) {
    return false;
}

bool VxFileSystem::findFirstExisting(VxString&, const VxString&, const VxBuffer<VxString>&) {
    return false;
}

} // namespace Tavrin::Voxmere::Foundation
