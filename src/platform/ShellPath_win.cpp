// The Windows shell's own path functions (shlwapi).
#include "internal/ShellPathService.h"

#include <windows.h>

#include <shlwapi.h>

namespace Tavrin::Voxmere::Foundation::detail::shellservice {

static_assert(kMaxPath == MAX_PATH);
static_assert(kFileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY);
static_assert(kFileAttributeNormal == FILE_ATTRIBUTE_NORMAL);
static_assert(sizeof(wchar_t) == sizeof(WCHAR));

namespace {

/// Both functions take inputs of at most MAX_PATH - 1 characters; longer text never
/// reaches them (they are documented to overrun on misuse), and fails as it does elsewhere.
bool fits(const std::wstring& text) noexcept {
    return text.size() < kMaxPath;
}

} // namespace

bool combine(PathBuffer& out, const std::wstring& dir, const std::wstring& file) {
    if (!fits(dir) || !fits(file)) {
        out[0] = L'\0';
        return false;
    }
    return PathCombineW(out, dir.c_str(), file.c_str()) != nullptr;
}

int relativePathTo(PathBuffer& out, const std::wstring& from, std::uint32_t fromAttributes,
                   const std::wstring& to, std::uint32_t toAttributes) {
    if (!fits(from) || !fits(to)) {
        out[0] = L'\0';
        return FALSE;
    }
    return PathRelativePathToW(out, from.c_str(), fromAttributes, to.c_str(), toAttributes);
}

} // namespace Tavrin::Voxmere::Foundation::detail::shellservice
