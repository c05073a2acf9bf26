// The two values the library keeps between calls. Plain variables: a host that changes
// them while other threads use the library coordinates that itself.
#pragma once

#include "IVxFileProtocol.h"
#include "VxString.h"

namespace Tavrin::Voxmere::Foundation::detail {

extern IVxFileProtocol* g_protocol;
/// The temporary-path override; empty when none is in force.
VxString& tempPathOverride();

} // namespace Tavrin::Voxmere::Foundation::detail
