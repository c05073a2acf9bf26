// Extension editing. (Not implemented yet.)
#include "internal/Facade.h"

namespace Tavrin::Voxmere::Foundation {

const VxString VxFileSystem::replaceExtension(const VxString& path, const VxString&) {
    return path;
}

VxString VxFileSystem::addExtension(const VxString& path, const VxString&) {
    return path;
}

bool VxFileSystem::hasExtension(const VxString&, const VxString&) {
    return false;
}

} // namespace Tavrin::Voxmere::Foundation
