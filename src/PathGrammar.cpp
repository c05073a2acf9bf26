#include "internal/PathGrammar.h"

#include <cwctype>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VX_PATHGRAMMAR_SSE2 1
#endif

namespace Tavrin::Voxmere::Foundation::detail::pathgrammar {
namespace {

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

#if VX_PATHGRAMMAR_SSE2
// Blocks of 16 bytes of wide units (4 units where wchar_t has 32 bits, 8 where it has 16).
constexpr std::size_t kBlockUnits = 16 / sizeof(wchar_t);

__m128i loadBlock(const wchar_t* units) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
}

/// Every unit of the block set to `c`.
__m128i splat(wchar_t c) noexcept {
    if constexpr (sizeof(wchar_t) == 4)
        return _mm_set1_epi32(static_cast<int>(c));
    else
        return _mm_set1_epi16(static_cast<short>(c));
}

/// All bits set in the units of `block` that equal those of `c`.
__m128i equalUnits(__m128i block, __m128i c) noexcept {
    if constexpr (sizeof(wchar_t) == 4)
        return _mm_cmpeq_epi32(block, c);
    else
        return _mm_cmpeq_epi16(block, c);
}
#endif

/// The offset just past the last `a` or `b` in text[start, end), or `start` when there is
/// none. This backward scan is the inner loop of every decomposition: with SSE2 (every x86-64
/// processor) it skips 16 bytes of units at a time.
std::size_t afterLastOf(std::wstring_view text, std::size_t start, std::size_t end, wchar_t a,
                        wchar_t b) noexcept {
#if VX_PATHGRAMMAR_SSE2
    const __m128i first = splat(a);
    const __m128i second = splat(b);
    while (end - start >= kBlockUnits) {
        const __m128i block = loadBlock(text.data() + end - kBlockUnits);
        if (_mm_movemask_epi8(_mm_or_si128(equalUnits(block, first), equalUnits(block, second))))
            break; // found in this block: the loop below stops at it
        end -= kBlockUnits;
    }
#endif
    while (end > start && text[end - 1] != a && text[end - 1] != b)
        --end;
    return end;
}

/// Length of the trailing run of non-separators after `start`.
std::size_t filenameSize(std::wstring_view path, std::size_t start) noexcept {
    return path.size() - afterLastOf(path, start, path.size(), L'\\', L'/');
}

/// Position of the last "." of `name`, or npos.
std::size_t lastDot(std::wstring_view name) noexcept {
    const std::size_t after = afterLastOf(name, 0, name.size(), L'.', L'.');
    return after == 0 ? std::wstring_view::npos : after - 1;
}

/// Whether the separator at `pos` belongs to the root directory (possibly with redundant
/// separators after it).
bool isRootSeparator(std::wstring_view path, std::size_t rootDirectory, std::size_t pos) noexcept {
    while (pos > rootDirectory && isSeparator(path[pos - 1]))
        --pos;
    return pos == rootDirectory;
}

bool isDotOrDotDot(std::wstring_view name) noexcept {
    return name == L"." || name == L"..";
}

/// Whether a name joined onto `first` gets a "\" before it: the one join rule.
bool takesSeparator(std::wstring_view first) noexcept {
    return !first.empty() && first.back() != L':' && !isSeparator(first.back());
}

} // namespace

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
    const std::size_t end = findSeparator(path, pos);
    return {end, end};
}

Element lastElement(std::wstring_view path) noexcept {
    const std::size_t size = path.size();
    const Root root = parseRoot(path);
    if (root.directory < size && isSeparator(path[size - 1]) &&
        isRootSeparator(path, root.directory, size - 1))
        return {path.substr(root.directory, 1), false};
    if (root.nameSize == size)
        return {path, false};
    const std::size_t nameSize = filenameSize(path, root.nameSize);
    const std::size_t pos = size - nameSize;
    if (nameSize == 0 && pos > root.nameSize && isSeparator(path[pos - 1]) &&
        !isRootSeparator(path, root.directory, pos - 1))
        return {L".", true};
    return {path.substr(pos), true};
}

std::wstring_view filename(std::wstring_view path) noexcept {
    return lastElement(path).text;
}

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

Element stemOf(Element name) noexcept {
    if (isDotOrDotDot(name.text))
        return name;
    const std::size_t dot = lastDot(name.text);
    return dot == std::wstring_view::npos ? name : Element{name.text.substr(0, dot), name.plain};
}

Element extensionOf(Element name) noexcept {
    if (isDotOrDotDot(name.text))
        return {std::wstring_view(), true};
    const std::size_t dot = lastDot(name.text);
    return dot == std::wstring_view::npos ? Element{std::wstring_view(), true}
                                          : Element{name.text.substr(dot), name.plain};
}

std::wstring_view stem(std::wstring_view path) noexcept {
    return stemOf(lastElement(path)).text;
}

std::wstring_view extension(std::wstring_view path) noexcept {
    return extensionOf(lastElement(path)).text;
}

bool joinsWithSeparator(std::wstring_view first, std::wstring_view second) noexcept {
    return !second.empty() && !isSeparator(second.front()) && takesSeparator(first);
}

void appendJoinSeparator(std::wstring& path) {
    if (takesSeparator(path))
        path += kPreferredSeparator;
}

void append(std::wstring& path, std::wstring_view second) {
    if (joinsWithSeparator(path, second))
        path += kPreferredSeparator;
    path += second;
}

void replaceExtension(std::wstring& path, std::wstring_view newExtension) {
    path.erase(path.size() - extension(path).size());
    if (!newExtension.empty()) {
        if (newExtension.front() != L'.')
            path += L'.';
        path += newExtension;
    }
}

void copyPreferred(wchar_t* out, std::wstring_view text) noexcept {
    const wchar_t* const in = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
#if VX_PATHGRAMMAR_SSE2
    // A "/" becomes "\" by flipping the bits in which the two differ.
    const __m128i slash = splat(L'/');
    const __m128i flip = splat(static_cast<wchar_t>(L'/' ^ kPreferredSeparator));
    for (; size - i >= kBlockUnits; i += kBlockUnits) {
        const __m128i block = loadBlock(in + i);
        const __m128i converted =
            _mm_xor_si128(block, _mm_and_si128(equalUnits(block, slash), flip));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), converted);
    }
#endif
    for (; i < size; ++i)
        out[i] = in[i] == L'/' ? kPreferredSeparator : in[i];
}

void makePreferred(std::wstring& path) noexcept {
    const std::size_t first = path.find(L'/');
    if (first != std::wstring::npos) // none is the common case for Windows text
        copyPreferred(path.data() + first, std::wstring_view(path).substr(first));
}

std::wstring preferred(std::wstring_view path) {
    std::wstring text(path.size(), L'\0');
    copyPreferred(text.data(), path);
    return text;
}

std::wstring lowercase(std::wstring_view text) {
    std::wstring result(text);
    for (wchar_t& c : result)
        c = lowercaseUnit(c);
    return result;
}

} // namespace Tavrin::Voxmere::Foundation::detail::pathgrammar
