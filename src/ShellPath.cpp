#include "internal/ShellPath.h"

#include <algorithm>
#include <cwctype>
#include <locale>
#include <string>

namespace Tavrin::Voxmere::Foundation::detail::shellpath {
namespace {

constexpr wchar_t kSeparator = L'\\';
constexpr std::size_t kMaxLength = kMaxPath - 1; // room for the terminating NUL

enum class RootKind { None, Drive, Unc };

struct ShellRoot {
    RootKind kind = RootKind::None;
    std::size_t nameSize = 0; ///< "C:" or "\\server\share"; 0 for none and for a lone "\"
    bool directory = false;   ///< a "\" follows the name (or starts the path)
    bool volume = false;      ///< C:\ or \\server\share: a root that is a prefix by itself

    std::size_t size() const noexcept { return nameSize + (directory ? 1 : 0); }
};

constexpr bool isLetter(wchar_t c) noexcept {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool hasDrive(std::wstring_view path) noexcept {
    return path.size() >= 2 && isLetter(path[0]) && path[1] == L':';
}

bool isUnc(std::wstring_view path) noexcept {
    return path.size() >= 2 && path[0] == kSeparator && path[1] == kSeparator;
}

std::size_t findSeparator(std::wstring_view path, std::size_t from) noexcept {
    const std::size_t found = path.find(kSeparator, from);
    return found == std::wstring_view::npos ? path.size() : found;
}

ShellRoot parseRoot(std::wstring_view path) noexcept {
    ShellRoot root;
    if (isUnc(path)) {
        root.kind = RootKind::Unc;
        const std::size_t serverEnd = findSeparator(path, 2);
        std::size_t end = serverEnd;
        if (serverEnd < path.size())
            end = findSeparator(path, serverEnd + 1);
        root.nameSize = end;
        root.directory = end < path.size();
        root.volume = serverEnd > 2 && end > serverEnd + 1;
    } else if (hasDrive(path)) {
        root.kind = RootKind::Drive;
        root.nameSize = 2;
        root.directory = path.size() > 2 && path[2] == kSeparator;
        root.volume = root.directory;
    } else {
        root.directory = !path.empty() && path[0] == kSeparator;
    }
    return root;
}

/// The case mapping of every letter, as the shell uses it whatever the C locale says: the
/// "C.UTF-8" locale's where the host has one, else the C locale's.
const std::ctype<wchar_t>* unicodeCase() noexcept {
    static const std::ctype<wchar_t>* facet = []() noexcept -> const std::ctype<wchar_t>* {
        try {
            static const std::locale unicode("C.UTF-8");
            return &std::use_facet<std::ctype<wchar_t>>(unicode);
        } catch (...) {
            return nullptr;
        }
    }();
    return facet;
}

/// Same character ignoring letter case, as the shell compares names.
bool sameCharacter(wchar_t a, wchar_t b) noexcept {
    if (a == b)
        return true;
    if (const std::ctype<wchar_t>* facet = unicodeCase())
        return facet->toupper(a) == facet->toupper(b) || facet->tolower(a) == facet->tolower(b);
    const auto wa = static_cast<std::wint_t>(a);
    const auto wb = static_cast<std::wint_t>(b);
    return std::towupper(wa) == std::towupper(wb) || std::towlower(wa) == std::towlower(wb);
}

bool sameText(std::wstring_view a, std::wstring_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameCharacter);
}

/// The characters before the first NUL.
std::wstring_view untilNul(std::wstring_view text) noexcept {
    return text.substr(0, text.find(L'\0'));
}

bool fail(PathBuffer& out) noexcept {
    out[0] = L'\0';
    return false;
}

bool tooLong(std::wstring_view text) noexcept {
    return utf16Length(text) > kMaxLength;
}

bool succeed(PathBuffer& out, std::wstring_view text) noexcept {
    if (tooLong(text))
        return fail(out);
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = L'\0';
    return true;
}

/// Canonical form of `path` (which holds no NUL).
std::wstring canonicalText(std::wstring_view path) {
    const ShellRoot root = parseRoot(path);
    std::wstring out(path.substr(0, root.size()));
    std::size_t base = out.size(); // where the first kept element starts
    bool rooted = root.directory;
    std::size_t kept = 0; // elements in `out` after `base`

    const std::wstring_view rest = path.substr(root.size());
    std::size_t begin = 0;
    while (!rest.empty() && begin <= rest.size()) {
        const std::size_t end = findSeparator(rest, begin);
        const std::wstring_view element = rest.substr(begin, end - begin);
        begin = end + 1;

        const bool dot = element == L".";
        const bool dotDot = element == L"..";
        if (kept == 0 && element.empty())
            continue; // D:a\..\ is D:, made D:\ below; C:\\b is C:\b
        if (dot && kept == 0 && !rooted && root.kind == RootKind::None &&
            hasDrive(rest.substr(std::min(begin, rest.size()))))
            continue; // .\Z: stays relative (see below), never \Z:
        if (dot || dotDot) {
            if (kept == 0) {
                // Nothing before it to act on: the dots go, the separator after them stays.
                if (!rooted) {
                    out += kSeparator;
                    ++base;
                    rooted = true;
                }
            } else if (dotDot) {
                if (kept == 1)
                    out.resize(base);
                else
                    out.resize(out.rfind(kSeparator)); // the element and the separator before it
                --kept;
            }
            continue;
        }
        if (kept > 0)
            out += kSeparator;
        out += element;
        ++kept;
    }

    if (out.empty())
        return std::wstring(1, kSeparator);
    if (root.kind == RootKind::None && !rooted && hasDrive(out))
        out.insert(0, L".\\"); // x\..\Z: names the element Z: below the working folder

    if (root.kind == RootKind::Drive && !rooted && kept == 0)
        out += kSeparator; // a bare drive is its root: C: gives C:\ .
    return out;
}

/// The folder part of what follows the root: everything up to the last separator, or
/// nothing when there is none. A path that ends in "\" keeps all its elements.
std::wstring_view folderOf(std::wstring_view rest) noexcept {
    const std::size_t last = rest.rfind(kSeparator);
    return last == std::wstring_view::npos ? std::wstring_view() : rest.substr(0, last);
}

/// Walks the non-empty elements of a folder text.
class Elements {
public:
    explicit Elements(std::wstring_view text) noexcept : m_text(text) { skipSeparators(); }

    bool done() const noexcept { return m_pos >= m_text.size(); }
    /// The current element; `end` receives the offset just past it.
    std::wstring_view current(std::size_t& end) const noexcept {
        end = findSeparator(m_text, m_pos);
        return m_text.substr(m_pos, end - m_pos);
    }
    void next() noexcept {
        m_pos = findSeparator(m_text, m_pos);
        skipSeparators();
    }
    std::size_t remaining() noexcept {
        std::size_t count = 0;
        for (; !done(); next())
            ++count;
        return count;
    }

private:
    void skipSeparators() noexcept {
        while (m_pos < m_text.size() && m_text[m_pos] == kSeparator)
            ++m_pos;
    }

    std::wstring_view m_text;
    std::size_t m_pos = 0;
};

bool sameRoot(std::wstring_view from, const ShellRoot& fromRoot, std::wstring_view to,
              const ShellRoot& toRoot) noexcept {
    if (fromRoot.kind != toRoot.kind)
        return false;
    if (!sameText(from.substr(0, fromRoot.nameSize), to.substr(0, toRoot.nameSize)))
        return false;
    // A UNC share is absolute with or without a "\" after it; C: and C:\ differ, as do
    // a relative path and one that starts with "\".
    return fromRoot.kind == RootKind::Unc || fromRoot.directory == toRoot.directory;
}

} // namespace

bool pathCanonicalize(PathBuffer& out, std::wstring_view path) {
    if (path.data() == nullptr)
        return fail(out);
    path = untilNul(path);
    if (tooLong(path))
        return fail(out);
    return succeed(out, canonicalText(path));
}

bool pathCombine(PathBuffer& out, std::wstring_view dir, std::wstring_view file) {
    if (dir.data() == nullptr && file.data() == nullptr)
        return fail(out);
    dir = untilNul(dir);
    file = untilNul(file);
    if (tooLong(dir) || tooLong(file))
        return fail(out);

    std::wstring joined;
    if (file.empty()) {
        joined = dir;
    } else if (isUnc(file) || hasDrive(file)) {
        joined = file; // fully qualified: replaces the directory
    } else if (file.front() == kSeparator) {
        const ShellRoot root = parseRoot(dir);
        if (!dir.empty() && root.kind == RootKind::None && !root.directory)
            return fail(out);                  // "\x" onto "dir": no root to put it under
        joined = dir.substr(0, root.nameSize); // only the root of the directory
        joined += file;
    } else {
        joined = dir;
        if (!joined.empty() && joined.back() != kSeparator)
            joined += kSeparator;
        joined += file;
    }
    if (tooLong(joined))
        return fail(out);
    return succeed(out, canonicalText(joined));
}

bool pathRelativePathTo(PathBuffer& out, std::wstring_view from, std::uint32_t fromAttributes,
                        std::wstring_view to, std::uint32_t toAttributes) {
    if (from.data() == nullptr || to.data() == nullptr)
        return fail(out);
    from = untilNul(from);
    to = untilNul(to);
    if (tooLong(from) || tooLong(to))
        return fail(out);

    const ShellRoot fromRoot = parseRoot(from);
    const ShellRoot toRoot = parseRoot(to);
    if (!sameRoot(from, fromRoot, to, toRoot))
        return fail(out);

    const std::wstring_view fromRest = from.substr(fromRoot.size());
    const std::wstring_view toRest = to.substr(toRoot.size());
    const bool fromIsFolder = (fromAttributes & kFileAttributeDirectory) != 0;
    const bool toIsFolder = (toAttributes & kFileAttributeDirectory) != 0;
    Elements fromElements(fromIsFolder ? fromRest : folderOf(fromRest));
    Elements toElements(toIsFolder ? toRest : folderOf(toRest));

    std::size_t common = 0;
    std::size_t tail = 0; // offset in toRest just past the last common element
    while (!fromElements.done() && !toElements.done()) {
        std::size_t fromEnd = 0;
        std::size_t toEnd = 0;
        if (!sameText(fromElements.current(fromEnd), toElements.current(toEnd)))
            break;
        ++common;
        tail = toEnd;
        fromElements.next();
        toElements.next();
    }
    if (common == 0 && !fromRoot.volume)
        return fail(out); // "\" alone, or nothing at all, is no common prefix

    std::wstring relative;
    const std::size_t up = fromElements.remaining();
    if (up == 0)
        relative = L".";
    for (std::size_t i = 0; i < up; ++i) {
        if (i > 0)
            relative += kSeparator;
        relative += L"..";
    }
    std::wstring_view rest = toRest.substr(tail);
    while (!rest.empty() && rest.front() == kSeparator)
        rest.remove_prefix(1);
    if (!rest.empty()) {
        relative += kSeparator;
        relative += rest;
    }
    return succeed(out, relative);
}

} // namespace Tavrin::Voxmere::Foundation::detail::shellpath
