// Without the Windows shell: our own versions of its path functions.
#include "internal/ShellPathService.h"

namespace Tavrin::Voxmere::Foundation::detail::shellservice {

bool combine(PathBuffer& out, const std::wstring& dir, const std::wstring& file) {
    return shellpath::pathCombine(out, dir, file);
}

int relativePathTo(PathBuffer& out, const std::wstring& from, std::uint32_t fromAttributes,
                   const std::wstring& to, std::uint32_t toAttributes) {
    return shellpath::pathRelativePathTo(out, from, fromAttributes, to, toAttributes) ? 1 : 0;
}

} // namespace Tavrin::Voxmere::Foundation::detail::shellservice
