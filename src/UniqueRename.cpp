// Free file names in a folder. (Not implemented yet.)
#include "internal/Facade.h"

namespace Tavrin::Voxmere::Foundation {

VxString VxFileSystem::getUniqueFileRename(const VxString& path) {
    return path;
}

} // namespace Tavrin::Voxmere::Foundation
