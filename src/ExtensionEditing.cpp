// Extension editing: replace, add and test the extension of the last element.
#include "internal/Facade.h"

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

// Edits and tests the extension in a path's text. addExtension hands a path without an extension
// to replaceExtension, so that result also gets preferred separators, while its other results keep
// the separators as written.
const VxString VxFileSystem::replaceExtension(const VxString& path, const VxString& newExtension) {
    std::wstring text(pathText(path));
    grammar::replaceExtension(text, pathText(newExtension));
    grammar::makePreferred(text);
    return VxString(std::move(text));
}

VxString VxFileSystem::addExtension(const VxString& path, const VxString& extension) {
    const std::wstring_view text = pathText(path);
    if (grammar::extension(text).empty())
        return replaceExtension(path, extension);
    const std::wstring_view wanted = pathText(extension);
    // The path's extension is lowercased for this comparison, so "a.TXT" with ".txt" comes back
    // unchanged.
    if (lowercaseExtension(path).view() == wanted)
        return VxString(text);
    // Joined as given, with no dot put in: "a.tar" with ".gz" gives "a.tar.gz".
    std::wstring joined;
    joined.reserve(text.size() + wanted.size());
    joined.append(text).append(wanted);
    return VxString(std::move(joined));
}

bool VxFileSystem::hasExtension(const VxString& path, const VxString& extension) {
    return grammar::lowercase(pathText(extension)) == lowercaseExtension(path).view();
}

} // namespace Tavrin::Voxmere::Foundation
