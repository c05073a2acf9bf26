// canonical() and makeRelative(): no result over 259 characters, and no "." or ".." element
// left in canonical's result. Input: a path, "\n", a base (or the `to` of makeRelative),
// "\n", a flag byte for fromIsFile.
#include "FuzzText.h"

#include <VxFileSystem.h>

#include <string>
#include <string_view>

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxfuzz::check;

namespace {

constexpr std::size_t kMaxResult = 259; // UTF-16 code units, as on Windows

/// The length of `text` as UTF-16: a character beyond U+FFFF takes two units.
std::size_t utf16Length(std::wstring_view text) {
    std::size_t units = text.size();
    for (const wchar_t c : text)
        units += static_cast<std::uint32_t>(c) > 0xFFFF ? 1 : 0;
    return units;
}

/// `text` with "/" as "\\", ASCII letters in lower case and no trailing "\\".
[[maybe_unused]] std::wstring folded(std::wstring_view text) {
    std::wstring out(text);
    if (!out.empty() && (out.back() == L'\\' || out.back() == L'/'))
        out.pop_back();
    for (wchar_t& c : out) {
        if (c == L'/')
            c = L'\\';
        else if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return out;
}

bool looksLikeDrive(std::wstring_view element) {
    return element.size() >= 2 && element[1] == L':' &&
           ((element[0] >= L'A' && element[0] <= L'Z') ||
            (element[0] >= L'a' && element[0] <= L'z'));
}

/// Whether an element of `text` is "." or "..". After a leading "\\" the next two names are
/// the server and the share (or the device parts of \\.\pipe, \\?\C:): they form the
/// root, as in the shell's grammar, and are not elements. A leading "." before an element
/// that would read as a drive is kept on purpose (x\..\Z: gives .\Z:, never the drive Z:).
bool hasDotElement(std::wstring_view text) {
    std::size_t start = 0;
    if (text.substr(0, 2) == L"\\\\") {
        const std::size_t server = text.find(L'\\', 2);
        if (server == std::wstring_view::npos)
            return false;
        start = text.find(L'\\', server + 1);
        if (start == std::wstring_view::npos)
            return false;
    } else if (text.substr(0, 2) == L".\\" && looksLikeDrive(text.substr(2))) {
        start = 2;
    }
    while (start <= text.size()) {
        std::size_t end = text.find(L'\\', start);
        if (end == std::wstring_view::npos)
            end = text.size();
        const std::wstring_view element = text.substr(start, end - start);
        if (element == L"." || element == L"..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = vxfuzz::texts(data, size, 3);
    const VxString first(parts[0]);
    const VxString second(parts[1]);
    const bool fromIsFile = !parts[2].empty() && (parts[2][0] & 1) != 0;

    for (const auto& [path, base] : {std::pair{first, second}, std::pair{second, first}}) {
        const VxString resolved = VxFileSystem::canonical(path, base);
        check(utf16Length(resolved.view()) <= kMaxResult, "canonical stays within 259 characters",
              path.view(), base.view(), resolved.view());
        check(!hasDotElement(resolved.view()), "canonical leaves no \".\" or \"..\" element",
              path.view(), base.view(), resolved.view());
        check(resolved.view().find(L'/') == std::wstring_view::npos,
              "canonical gives backslashes only", path.view(), base.view(), resolved.view());
        // The empty text is a refusal, not a result.
        check(resolved.isEmpty() || VxFileSystem::canonical(resolved, VxString()) == resolved,
              "canonical's result is its own canonical form", path.view(), base.view(),
              resolved.view());
        check(VxFileSystem::canonical(VxString(path.getWString()), VxString(base.getWString())) ==
                  resolved,
              "canonical ignores text after NUL", path.view(), base.view());
    }

    const VxString relative = VxFileSystem::makeRelative(first, second, fromIsFile);
    check(utf16Length(relative.view()) <= kMaxResult, "makeRelative stays within 259 characters",
          first.view(), second.view(), relative.view());
    check(VxFileSystem::makeRelative(VxString(first.getWString()), VxString(second.getWString()),
                                     fromIsFile) == relative,
          "makeRelative ignores text after NUL", first.view(), second.view());
#ifdef VX_FUZZ_EXPLORE
    // Not in CI: a relative path joined back onto the folder of `from` names `to`. It holds for
    // absolute paths (C:\..., \\server\share\...) in canonical form without empty elements;
    // with an empty element it fails today, because canonical keeps one (C:\a\\b stays) and
    // lets ".." remove it, while makeRelative skips it: makeRelative("C:\a\\b", "C:\x", false)
    // gives ..\..\x, which joined onto C:\a\\b gives C:\a\x. (Relative paths do not come back:
    // a leading . is dropped by the shell's rules, .\.\C:\a gives \C:\a; and a share root
    // taken as a file, makeRelative(\\s\x, \\s\x, true), gives ".".)
    // Build with -DVX_FUZZ_EXPLORE to run it.
    const auto settled = [](const VxString& text) {
        const std::wstring_view t = text.view();
        const bool absolute =
            t.substr(0, 2) == L"\\\\" || (looksLikeDrive(t) && t.size() > 2 && t[2] == L'\\');
        return absolute && VxFileSystem::canonical(text, VxString()).view() == t &&
               t.find(L"\\\\", 1) == std::wstring_view::npos;
    };
    if (!relative.isEmpty() && settled(first) && settled(second)) {
        std::wstring folder(first.getWString());
        if (fromIsFile)
            folder = std::wstring(VxFileSystem::parentPath(first).view());
        const VxString back = VxFileSystem::canonical(relative, VxString(folder));
        const VxString direct = VxFileSystem::canonical(second, VxString());
        // An empty `back` is a join over the length limit.
        check(back.isEmpty() || folded(back.view()) == folded(direct.view()),
              "makeRelative leads back to `to`", first.view(), second.view(), relative.view());
    }
#endif
    return 0;
}
