// Path resolution: joining onto a base and resolving, relative paths, and whether two paths
// name one object. The text work is the shell's (ShellPathService.h); the last asks the disk.
#include "internal/Diagnostics.h"
#include "internal/ErrorCodes.h"
#include "internal/Facade.h"
#include "internal/ShellPathService.h"

#include <boost/filesystem/operations.hpp>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

const VxString VxFileSystem::canonical(const VxString& path, const VxString& base) {
    // "/" is a separator: the shell sees every one of them as "\".
    const std::wstring file = grammar::preferred(pathText(path));
    const std::wstring dir = grammar::preferred(pathText(base));
    std::wstring result;
    shellservice::combine(result, dir, file); // on failure the empty text
    return VxString(std::move(result));
}

const VxString VxFileSystem::makeRelative(const VxString& from, const VxString& to,
                                          bool fromIsFile) {
    const std::wstring start = grammar::preferred(pathText(from));
    const std::wstring target = grammar::preferred(pathText(to));
    const std::uint32_t startAttributes =
        fromIsFile ? shellservice::kFileAttributeNormal : shellservice::kFileAttributeDirectory;
    std::wstring result;
    shellservice::relativePathTo(result, start, startAttributes, target,
                                 shellservice::kFileAttributeNormal); // on failure the empty text
    return VxString(std::move(result));
}

bool VxFileSystem::equivalent(const VxString& first, const VxString& second) {
    const OperationScope scope(first, second);
    boost::system::error_code error;
    const bool same = bfs::equivalent(toNative(first), toNative(second), error);
    if (error)
        recordFailure(fromBoost(error));
    return same;
}

} // namespace Tavrin::Voxmere::Foundation
