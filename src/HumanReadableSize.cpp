// Byte counts for people. (Not implemented yet.)
#include "internal/Facade.h"

namespace Tavrin::Voxmere::Foundation {

VxFileSystem::Base1024 VxFileSystem::scientificNotationBase1024(const unsigned long long&) {
    return {0.0, 0};
}

VxString VxFileSystem::getHumanReadableSize(const unsigned long long&) {
    return VxString();
}

} // namespace Tavrin::Voxmere::Foundation
