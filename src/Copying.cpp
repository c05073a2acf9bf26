// Copying entries and trees. (Not implemented yet.)
#include "internal/Facade.h"

namespace Tavrin::Voxmere::Foundation {

bool VxFileSystem::copy(const VxString&, const VxString&) {
    return false;
}

bool VxFileSystem::copyFile(const VxString&, const VxString&, bool) {
    return false;
}

bool VxFileSystem::copyFolderRecursively(const VxString&, const VxString&, bool) {
    return false;
}

} // namespace Tavrin::Voxmere::Foundation
