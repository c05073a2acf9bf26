// Path decomposition and joining.
#include "internal/Facade.h"

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace {

VxString preferredText(std::wstring_view text) {
    return VxString(grammar::preferred(text));
}

} // namespace

const VxString VxFileSystem::parentPath(const VxString& path) {
    return preferredText(grammar::parentPath(pathText(path)));
}

const VxString VxFileSystem::combine(const VxString& first, const VxString& second) {
    std::wstring joined(pathText(first));
    grammar::append(joined, pathText(second));
    grammar::makePreferred(joined);
    return VxString(std::move(joined));
}

const VxString VxFileSystem::filename(const VxString& path) {
    return preferredText(grammar::filename(pathText(path)));
}

const VxString VxFileSystem::basename(const VxString& path) {
    return preferredText(grammar::stem(pathText(path)));
}

const VxString VxFileSystem::lowercaseBasename(const VxString& path) {
    return VxString(grammar::lowercase(basename(path).view()));
}

const VxString VxFileSystem::extension(const VxString& path) {
    return preferredText(grammar::extension(pathText(path)));
}

const VxString VxFileSystem::lowercaseExtension(const VxString& path) {
    return VxString(grammar::lowercase(extension(path).view()));
}

VxString VxFileSystem::nativePathFromWindowsPath(const VxString& path) {
    return path;
}

VxString VxFileSystem::pathSeparator() {
    return VxString(L"\\");
}

} // namespace Tavrin::Voxmere::Foundation
