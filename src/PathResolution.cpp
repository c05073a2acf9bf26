// Path resolution. (Not implemented yet.)
#include "internal/Facade.h"

namespace Tavrin::Voxmere::Foundation {

const VxString VxFileSystem::canonical(const VxString&, const VxString&) {
    return VxString();
}

const VxString VxFileSystem::makeRelative(const VxString&, const VxString&, bool) {
    return VxString();
}

bool VxFileSystem::equivalent(const VxString&, const VxString&) {
    return false;
}

} // namespace Tavrin::Voxmere::Foundation
