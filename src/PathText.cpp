// Path decomposition and joining.
#include "internal/Facade.h"

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace {

VxString preferredText(std::wstring_view text) {
    return VxString(grammar::preferred(text));
}

/// A plain name holds no separator: it is already in preferred form.
VxString elementText(grammar::Element element) {
    // An element that is not plain is a root, which can hold "/" and so needs converting.
    return element.plain ? VxString(element.text) : preferredText(element.text);
}

} // namespace

const VxString VxFileSystem::parentPath(const VxString& path) {
    return preferredText(grammar::parentPath(pathText(path)));
}

// Joins text only: ".." is not resolved, and a second part with a drive or leading separator does
// not replace the first. No "\" is added after ":", so C: and b give C:b.
const VxString VxFileSystem::combine(const VxString& first, const VxString& second) {
    const std::wstring_view head = pathText(first);
    const std::wstring_view tail = pathText(second);
    // One allocation, one pass over each part; the fill gives the separator.
    const std::size_t separator = grammar::joinsWithSeparator(head, tail) ? 1 : 0;
    // For a/b and c the size is 3 + 1 + 1; neither copy writes index 3, so the fill stays there as
    // "\".
    std::wstring joined(head.size() + separator + tail.size(), grammar::kPreferredSeparator);
    grammar::copyPreferred(joined.data(), head);
    grammar::copyPreferred(joined.data() + head.size() + separator, tail);
    return VxString(std::move(joined));
}

const VxString VxFileSystem::filename(const VxString& path) {
    return elementText(grammar::lastElement(pathText(path)));
}

// Cuts at the last dot only: a.tar.gz gives a.tar, and .profile gives the empty text. The names
// "." and ".." stay whole.
const VxString VxFileSystem::basename(const VxString& path) {
    return elementText(grammar::stemOf(grammar::lastElement(pathText(path))));
}

const VxString VxFileSystem::lowercaseBasename(const VxString& path) {
    return VxString(grammar::lowercase(basename(path).view()));
}

// The dot is part of the result, which is empty when the name has none.
const VxString VxFileSystem::extension(const VxString& path) {
    return elementText(grammar::extensionOf(grammar::lastElement(pathText(path))));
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
