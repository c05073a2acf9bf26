/*
 * Splits and edits Windows path text by its characters alone, without asking the file system.
 * parseRoot() is the base: filename() and parentPath() call it to learn where the root ends,
 * stem() and extension() cut up what filename() returns, and replaceExtension() relies on
 * extension() being the tail of the path. The queries allocate nothing and return views, so the
 * caller's text must outlive them. No state is kept between calls.
 */
#include "PathGrammar.h"

#include <algorithm>
#include <cwctype>

namespace Tavrin::Voxmere::Foundation::detail::pathgrammar {
namespace {

// ASCII only and independent of the locale, so `é:` is not taken for a drive.
constexpr bool isLetter(wchar_t c) noexcept {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

constexpr bool isDeviceNameChar(wchar_t c) noexcept {
    return isLetter(c) || (c >= L'0' && c <= L'9') || c == L'$';
}

std::size_t findSeparator(std::wstring_view path, std::size_t from) noexcept {
    while (from < path.size() && !isSeparator(path[from]))
        ++from;
    return from;
}

/// Length of the trailing run of non-separators after `start`.
std::size_t filenameSize(std::wstring_view path, std::size_t start) noexcept {
    std::size_t pos = path.size();
    while (pos > start && !isSeparator(path[pos - 1]))
        --pos;
    return path.size() - pos;
}

/// Whether the separator at `pos` belongs to the root directory (possibly with redundant
/// separators after it).
bool isRootSeparator(std::wstring_view path, std::size_t rootDirectory, std::size_t pos) noexcept {
    // Without a root directory, `rootDirectory` is the path's size: the loop does not move and the
    // answer is false.
    while (pos > rootDirectory && isSeparator(path[pos - 1]))
        --pos;
    return pos == rootDirectory;
}

bool isDotOrDotDot(std::wstring_view name) noexcept {
    return name == L"." || name == L"..";
}

} // namespace

// Gives the length of the root name, then the index of the root directory's separator, where an
// index equal to the path's size means there is none. `C:\x` gives {2, 2}, `C:x` {2, 3}, `\x` {0,
// 0} and `x` {0, 1}.
Root parseRoot(std::wstring_view path) noexcept {
    const std::size_t size = path.size();
    if (size == 0)
        return {0, 0};

    std::size_t pos = 0;
    bool inRootName = false;
    if (isSeparator(path[0])) {
        if (size >= 2 && isSeparator(path[1])) {
            if (size == 2)
                return {2, 2}; // two separators alone
            if (size >= 4 && (path[2] == L'?' || path[2] == L'.') && isSeparator(path[3])) {
                inRootName = true; // \\?\ or \\.\ prefix
                pos = 4;
            } else if (isSeparator(path[2])) {
                return {0, 0}; // root directory followed by redundant separators
            } else {
                const std::size_t end = findSeparator(path, 2); // \\server
                return {end, end};
            }
        } else if (size >= 4 && path[1] == L'?' && path[2] == L'?' && isSeparator(path[3])) {
            inRootName = true; // \??\ prefix
            pos = 4;
        } else {
            return {0, 0};
        }
    }

    // A drive or device name: a letter, further letters, digits or "$", then ":".
    if (size - pos >= 2 && isLetter(path[pos])) {
        std::size_t i = pos + 1;
        while (i < size && isDeviceNameChar(path[i]))
            ++i;
        if (i < size && path[i] == L':') {
            const std::size_t nameSize = i + 1;
            if (nameSize < size && isSeparator(path[nameSize]))
                return {nameSize, nameSize};
            return {nameSize, size};
        }
    }

    if (!inRootName)
        return {0, size};
    // After a prefix, text that is no drive still belongs to the root name up to the next
    // separator: `\\?\UNC\server` gives {7, 7}.
    const std::size_t end = findSeparator(path, pos);
    return {end, end};
}

std::wstring_view filename(std::wstring_view path) noexcept {
    const std::size_t size = path.size();
    const Root root = parseRoot(path);
    // A path ending in its root directory has one separator as its last element, however many are
    // written.
    if (root.directory < size && isSeparator(path[size - 1]) &&
        isRootSeparator(path, root.directory, size - 1))
        return path.substr(root.directory, 1);
    // A root name alone is its own last element (`C:`); an empty path also leaves here, as an
    // empty view.
    if (root.nameSize == size)
        return path;
    const std::size_t nameSize = filenameSize(path, root.nameSize);
    const std::size_t pos = size - nameSize;
    // A trailing separator outside the root stands for an empty last element: `a\b\` gives a dot.
    // That view points to a literal, not into `path`, so its address must not be used to compute
    // an offset.
    if (nameSize == 0 && pos > root.nameSize && isSeparator(path[pos - 1]) &&
        !isRootSeparator(path, root.directory, pos - 1))
        return L".";
    return path.substr(pos);
}

// Cuts the last element, then walks back over the separators before it. `a\b` starts with `end` 2
// and stops at 1, giving `a`; `C:\x` meets the root directory at 2 and keeps it, giving `C:\`;
// `C:\` has no last element and gives `C:`.
std::wstring_view parentPath(std::wstring_view path) noexcept {
    const Root root = parseRoot(path);
    const std::size_t nameSize = filenameSize(path, root.nameSize);
    std::size_t end = path.size() - nameSize;
    while (true) {
        if (end <= root.nameSize) {
            if (nameSize == 0)
                end = 0; // keep the root name only when there was a last element
            break;
        }
        --end;
        if (!isSeparator(path[end])) {
            ++end;
            break;
        }
        if (end == root.directory) {
            end += nameSize > 0; // keep the root directory only when there was a last element
            break;
        }
    }
    return path.substr(0, end);
}

std::wstring_view stem(std::wstring_view path) noexcept {
    std::wstring_view name = filename(path);
    if (isDotOrDotDot(name))
        return name;
    // The last dot decides, even a leading one: `a.tar.gz` gives `a.tar`, and `.profile` an empty
    // stem.
    const std::size_t dot = name.rfind(L'.');
    return dot == std::wstring_view::npos ? name : name.substr(0, dot);
}

std::wstring_view extension(std::wstring_view path) noexcept {
    std::wstring_view name = filename(path);
    if (isDotOrDotDot(name))
        return {};
    const std::size_t dot = name.rfind(L'.');
    return dot == std::wstring_view::npos ? std::wstring_view() : name.substr(dot);
}

void append(std::wstring& path, std::wstring_view second) {
    if (second.empty())
        return;
    // No separator goes after a colon, since `C:` and `x` must give `C:x`, not the absolute
    // `C:\x`. `second` must not view `path` itself, whose buffer may move here.
    if (!isSeparator(second.front()) && !path.empty() && path.back() != L':' &&
        !isSeparator(path.back()))
        path += kPreferredSeparator;
    path += second;
}

void replaceExtension(std::wstring& path, std::wstring_view newExtension) {
    // Only the length is used, so a path without an extension loses nothing.
    path.erase(path.size() - extension(path).size());
    if (!newExtension.empty()) {
        if (newExtension.front() != L'.')
            path += L'.';
        path += newExtension;
    }
}

void makePreferred(std::wstring& path) noexcept {
    std::replace(path.begin(), path.end(), L'/', kPreferredSeparator);
}

std::wstring preferred(std::wstring_view path) {
    std::wstring text(path);
    makePreferred(text);
    return text;
}

std::wstring lowercase(std::wstring_view text) {
    std::wstring result(text);
    for (wchar_t& c : result)
        c = lowercaseUnit(c);
    return result;
}

} // namespace Tavrin::Voxmere::Foundation::detail::pathgrammar
