// The operating system's answers behind the executable and well-known folder queries.
//
// Windows: GetModuleFileNameW and the shell's known folders (SHGetKnownFolderPath).
// POSIX: the running process's executable (/proc/self/exe) and the folders of the XDG base
// and user directories, with two fixed system folders; see PlatformLocations_posix.cpp.
#pragma once

#include "VxFileSystem.h"

#include <string>

namespace Tavrin::Voxmere::Foundation::detail {

/// The full path of the executable file that started the process, in library path text
/// (on POSIX: through the native-path boundary, so with backslashes). Never cut short;
/// empty when the system cannot tell.
std::wstring executableFilePath();

/// Puts the path of the well-known folder `location` into `out` (library path text, no
/// trailing separator) and returns true. A folder that does not exist gives false unless
/// `create` is set, which creates it with its missing parents. `out` is not touched on
/// failure, and a value outside the enumeration always fails.
bool knownFolderPath(VxFileSystem::SystemLocation location, bool create, std::wstring& out);

} // namespace Tavrin::Voxmere::Foundation::detail
