// Module-wide state and protocol access.
#include "internal/Facade.h"
#include "internal/ModuleState.h"

namespace Tavrin::Voxmere::Foundation {
namespace detail {

// Holds state shared by the whole module: a protocol pointer, null until one is set, and a text
// that callers change through a reference.
IVxFileProtocol* g_protocol = nullptr;

// Built on first call, so it is usable even during static initialisation.
VxString& tempPathOverride() {
    static VxString value;
    return value;
}

} // namespace detail

IVxFileProtocol* VxFileSystem::externalFileProtocol() {
    return detail::g_protocol;
}

void VxFileSystem::externalFileProtocol(IVxFileProtocol* protocol) {
    detail::g_protocol = protocol;
}

} // namespace Tavrin::Voxmere::Foundation
