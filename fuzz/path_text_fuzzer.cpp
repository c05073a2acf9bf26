// Path text: decomposition, joining and extension editing never fail, and keep the rules
// callers rely on. Input: a path, "\n", a second text (joined on, or used as an extension).
#include "FuzzText.h"

#include <VxFileSystem.h>

#include <string>
#include <string_view>

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxfuzz::check;

namespace {

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

/// What every operation reads of a path: the text before the first NUL, "/" as "\".
std::wstring readText(const std::wstring& text) {
    std::wstring out(text.c_str());
    for (wchar_t& c : out)
        if (c == L'/')
            c = L'\\';
    return out;
}

bool startsWith(std::wstring_view text, std::wstring_view head) {
    return text.substr(0, head.size()) == head;
}

bool endsWith(std::wstring_view text, std::wstring_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool hasSeparator(std::wstring_view text) {
    for (const wchar_t c : text)
        if (isSeparator(c))
            return true;
    return false;
}

void checkDecomposition(const std::wstring& raw) {
    const VxString path(raw);
    const std::wstring text = readText(raw);
    const VxString parent = VxFileSystem::parentPath(path);
    const VxString name = VxFileSystem::filename(path);
    const VxString stem = VxFileSystem::basename(path);
    const VxString extension = VxFileSystem::extension(path);

    check(startsWith(text, parent.view()), "the parent is a prefix of the path", text,
          parent.view());
    check(text.empty() || parent.length() < text.size(), "the parent is shorter than the path",
          text, parent.view());
    check(name.view() == L"." || endsWith(text, name.view()),
          "the last element is \".\" or ends the path", text, name.view());
    check(text.empty() || !name.isEmpty(), "a path has a last element", text);
    check(std::wstring(stem.view()) + std::wstring(extension.view()) == name.view(),
          "stem and extension make the last element", name.view(), stem.view(), extension.view());
    check(extension.isEmpty() || (extension.view()[0] == L'.' &&
                                  extension.view().find(L'.', 1) == std::wstring_view::npos),
          "an extension starts with its only dot", text, extension.view());
    // A root name (\\server.com, \\.\x.y) is its own last element, and its extension is
    // taken from that whole text; only a name after the last separator is free of them.
    if (!hasSeparator(name.view()))
        check(!hasSeparator(extension.view()), "the extension of a name holds no separator", text,
              extension.view());
    check(VxFileSystem::hasExtension(path, extension), "a path has its own extension", text,
          extension.view());

    // Text after an embedded NUL is ignored.
    const VxString truncated(raw.c_str());
    check(VxFileSystem::parentPath(truncated) == parent, "parent ignores text after NUL", text);
    check(VxFileSystem::filename(truncated) == name, "filename ignores text after NUL", text);
    check(VxFileSystem::extension(truncated) == extension, "extension ignores text after NUL",
          text);
}

void checkCombine(const std::wstring& rawFirst, const std::wstring& rawSecond) {
    const std::wstring first = readText(rawFirst);
    const std::wstring second = readText(rawSecond);
    const VxString joined = VxFileSystem::combine(VxString(rawFirst), VxString(rawSecond));
    const std::wstring_view text = joined.view();
    const bool inserted = !first.empty() && !second.empty() && !isSeparator(second.front()) &&
                          first.back() != L':' && !isSeparator(first.back());
    check(startsWith(text, first) && endsWith(text, second), "combine keeps both parts", first,
          second, text);
    check(text.size() == first.size() + second.size() + (inserted ? 1 : 0),
          "combine inserts one separator exactly when needed", first, second, text);
    if (inserted)
        check(text[first.size()] == L'\\', "combine inserts a backslash", first, second, text);
}

void checkExtensionEditing(const std::wstring& rawPath, const std::wstring& rawExtension) {
    const VxString path(rawPath);
    const std::wstring text = readText(rawPath);
    const std::wstring wanted(rawExtension.c_str());
    const VxString name = VxFileSystem::filename(path);

    // An extension that is one element: an optional leading dot, then no dot or separator.
    const std::wstring_view bare =
        std::wstring_view(wanted).substr(!wanted.empty() && wanted[0] == L'.' ? 1 : 0);
    const bool oneElement = bare.find(L'.') == std::wstring_view::npos && !hasSeparator(bare);
    // A last element that is a plain name after the last separator of the path.
    const bool plainName = !text.empty() && !isSeparator(text.back()) && name.view() != L"." &&
                           name.view() != L".." && endsWith(text, name.view()) &&
                           !hasSeparator(name.view()) &&
                           name.view().find(L':') == std::wstring_view::npos;

    const VxString replaced = VxFileSystem::replaceExtension(path, VxString(rawExtension));
    if (oneElement && plainName) {
        // The last element becomes its stem and the new extension (whose dot is added).
        const std::wstring expected = std::wstring(VxFileSystem::basename(path).view()) +
                                      (wanted.empty() ? std::wstring() : L"." + std::wstring(bare));
        // Removing the whole name of .settings leaves the folder with its separator; any
        // other result keeps the folder and ends in the new last element.
        if (!expected.empty()) {
            check(VxFileSystem::filename(replaced).view() == expected,
                  "replaceExtension replaces the extension of the last element", text, wanted,
                  replaced.view());
            check(VxFileSystem::parentPath(replaced) == VxFileSystem::parentPath(path),
                  "replaceExtension keeps the folder", text, wanted, replaced.view());
        }
        if (!bare.empty())
            check(VxFileSystem::extension(replaced).view() == L"." + std::wstring(bare),
                  "replaceExtension gives the new extension", text, wanted, replaced.view());
        if (!bare.empty())
            check(VxFileSystem::basename(replaced) == VxFileSystem::basename(path),
                  "replaceExtension keeps the stem", text, wanted, replaced.view());
    }

    const VxString lowered = VxFileSystem::lowercaseExtension(path);
    if (!lowered.isEmpty())
        check(VxFileSystem::addExtension(path, lowered).view() ==
                  std::wstring_view(rawPath.c_str()),
              "addExtension gives back a path that has the extension", text, lowered.view());

    bool lowerAscii = wanted.size() >= 2 && wanted[0] == L'.';
    for (std::size_t i = 1; i < wanted.size() && lowerAscii; ++i)
        lowerAscii =
            (wanted[i] >= L'a' && wanted[i] <= L'z') || (wanted[i] >= L'0' && wanted[i] <= L'9');
    if (lowerAscii && plainName) {
        const VxString added = VxFileSystem::addExtension(path, VxString(wanted));
        check(VxFileSystem::hasExtension(added, VxString(wanted)),
              "addExtension gives a path with the extension", text, wanted, added.view());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = vxfuzz::texts(data, size, 2);
    checkDecomposition(parts[0]);
    checkDecomposition(parts[1]);
    checkCombine(parts[0], parts[1]);
    checkExtensionEditing(parts[0], parts[1]);
    return 0;
}
