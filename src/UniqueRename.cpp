// Free file names in a folder.
#include "internal/Facade.h"

#include "VxUniqueNamer.h"

#include <string>
#include <string_view>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace {

/// Whether lowercaseExtension() of a path whose extension() text is `extension` gives
/// exactly `lowered`. Each code unit is folded as lowercaseExtension() folds it: "/" made
/// preferred, then towlower() for every UTF-16 code unit; no string is built.
bool lowersTo(std::wstring_view extension, std::wstring_view lowered) noexcept {
    if (extension.size() != lowered.size())
        return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const wchar_t unit = extension[i] == L'/' ? grammar::kPreferredSeparator : extension[i];
        if (grammar::lowercaseUnit(unit) != lowered[i])
            return false;
    }
    return true;
}

} // namespace

VxString VxFileSystem::getUniqueFileRename(const VxString& path) {
    const VxString folder = parentPath(path);
    const std::wstring stem(basename(path).view());
    const VxString lowered = lowercaseExtension(path);
    const std::wstring_view extension = lowered.view();

    VxUniqueNamer namer;
    {
        const VxBuffer<VxString> files = listEntries(folder, bfs::regular_file, false, true);
        // Per file: its extension and stem straight from the listed text, with the same
        // grammar that extension() and basename() use.
        std::wstring fileStem;
        for (const VxString& file : files) {
            const std::wstring_view text = pathText(file);
            if (!lowersTo(grammar::extension(text), extension))
                continue;
            fileStem.assign(grammar::stem(text));
            grammar::makePreferred(fileStem);
            namer.add(fileStem);
        }
    }

    std::wstring name = namer.add(stem);
    name += extension;
    return combine(folder, VxString(std::move(name)));
}

} // namespace Tavrin::Voxmere::Foundation
