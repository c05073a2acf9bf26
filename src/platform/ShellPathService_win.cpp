// The Windows shell's own path functions (shlwapi).
#include "internal/ShellPathService.h"

#include <windows.h>

#include <shlwapi.h>

#include <vector>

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

/// The buffer's text when it fits the MAX_PATH room of the library's results.
bool take(std::wstring& out, const wchar_t* buffer) {
    out.assign(buffer);
    if (out.size() < kMaxPath)
        return true;
    out.clear();
    return false;
}

} // namespace

bool combine(std::wstring& out, const std::wstring& dir, const std::wstring& file) {
    out.clear();
    if (!fits(dir) || !fits(file))
        return false;
    // PathCombineW checks the joined text against its MAX_PATH buffer itself.
    wchar_t buffer[MAX_PATH] = {};
    if (::PathCombineW(buffer, dir.c_str(), file.c_str()) == nullptr)
        return false;
    return take(out, buffer);
}

bool relativePathTo(std::wstring& out, const std::wstring& from, std::uint32_t fromAttributes,
                    const std::wstring& to, std::uint32_t toAttributes) {
    out.clear();
    if (!fits(from) || !fits(to))
        return false;
    // PathRelativePathToW writes one "..\" per element of `from` without looking at its
    // buffer's end: give it room for the longest answer these inputs can have, and refuse an
    // answer longer than MAX_PATH allows afterwards.
    const std::size_t room = shellpath::relativeResultBound(from, to) + 1;
    std::vector<wchar_t> buffer(room < kMaxPath ? kMaxPath : room, L'\0');
    if (!::PathRelativePathToW(buffer.data(), from.c_str(), fromAttributes, to.c_str(),
                               toAttributes))
        return false;
    buffer.back() = L'\0';
    return take(out, buffer.data());
}

} // namespace Tavrin::Voxmere::Foundation::detail::shellservice
