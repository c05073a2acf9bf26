// Path resolution: joining onto a base and resolving, relative paths, and whether two paths
// name one object. The text work is the shell's (ShellPathService.h); the last asks the disk.
#include "internal/Facade.h"
#include "internal/ShellPathService.h"

#include <boost/filesystem/operations.hpp>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

const VxString VxFileSystem::canonical(const VxString& path, const VxString& base) {
    const std::wstring file = grammar::preferred(pathText(path));
    const std::wstring dir = grammar::preferred(pathText(base));
    shellservice::PathBuffer buffer{};
    shellservice::combine(buffer, dir, file); // on failure the buffer holds the empty text
    return VxString(static_cast<const wchar_t*>(buffer));
}

const VxString VxFileSystem::makeRelative(const VxString& from, const VxString& to,
                                          bool fromIsFile) {
    VxString result;
    const std::wstring start = grammar::preferred(pathText(from));
    const std::wstring target = grammar::preferred(pathText(to));
    shellservice::PathBuffer buffer{};
    const std::uint32_t startAttributes =
        fromIsFile ? shellservice::kFileAttributeNormal : shellservice::kFileAttributeDirectory;
    if (shellservice::relativePathTo(buffer, start, startAttributes, target,
                                     shellservice::kFileAttributeNormal) == 1)
        result = static_cast<const wchar_t*>(buffer);
    return result;
}

bool VxFileSystem::equivalent(const VxString& first, const VxString& second) {
    boost::system::error_code error;
    return bfs::equivalent(toNative(first), toNative(second), error);
}

} // namespace Tavrin::Voxmere::Foundation
