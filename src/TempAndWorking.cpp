// Temporary and working folders. (Partly implemented.)
#include "internal/Facade.h"
#include "internal/ModuleState.h"

#include <boost/filesystem/operations.hpp>

namespace Tavrin::Voxmere::Foundation {

const VxString VxFileSystem::tempPath() {
    if (!detail::tempPathOverride().isEmpty())
        return detail::tempPathOverride();
    boost::system::error_code ec;
    std::wstring text =
        detail::fromNativeString(boost::filesystem::temp_directory_path(ec).native());
    detail::pathgrammar::makePreferred(text);
    text += L'\\';
    return VxString(std::move(text));
}

bool VxFileSystem::setTempPath(const VxString&) {
    return false;
}

void VxFileSystem::resetTempPath() {}

const VxString VxFileSystem::currentPath() {
    return VxString();
}

bool VxFileSystem::currentPath(const VxString&) {
    return false;
}

bool VxFileSystem::createUniqueSubdir(const VxString&, VxString&) {
    return false;
}

bool VxFileSystem::createTempDirectory(VxString&, VxString) {
    return false;
}

} // namespace Tavrin::Voxmere::Foundation
