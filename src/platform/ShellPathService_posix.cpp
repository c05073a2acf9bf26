// Without the Windows shell: our own versions of its path functions.
#include "internal/ShellPathService.h"

namespace Tavrin::Voxmere::Foundation::detail::shellservice {

// `out` is written only after the join has read its inputs, so it may be the same string as `dir`
// or `file`.
bool combine(std::wstring& out, const std::wstring& dir, const std::wstring& file) {
    shellpath::PathBuffer buffer{};
    const bool combined = shellpath::pathCombine(buffer, dir, file);
    out.assign(combined ? buffer : L"");
    return combined;
}

bool relativePathTo(std::wstring& out, const std::wstring& from, std::uint32_t fromAttributes,
                    const std::wstring& to, std::uint32_t toAttributes) {
    shellpath::PathBuffer buffer{};
    const bool related =
        shellpath::pathRelativePathTo(buffer, from, fromAttributes, to, toAttributes);
    // On failure `out` becomes empty, whatever the buffer holds, so the caller never sees partial
    // or earlier text.
    out.assign(related ? buffer : L"");
    return related;
}

} // namespace Tavrin::Voxmere::Foundation::detail::shellservice
