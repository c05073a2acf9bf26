// Bytes held by folder trees. (Not implemented yet.)
#include "internal/Facade.h"

namespace Tavrin::Voxmere::Foundation {

void VxFileSystem::getFolderSize(const VxString&, unsigned long long&) {}

void VxFileSystem::getFolderSizes(const VxBuffer<VxString>&, unsigned long long&) {}

} // namespace Tavrin::Voxmere::Foundation
