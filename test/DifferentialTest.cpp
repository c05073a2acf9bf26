// The library's host-independent code against what it stands in for, on thousands of generated
// inputs; both exist side by side only in the Windows build, so these tests exist only there.
// - The path grammar against the path class of its dependency (boost::filesystem::path follows
//   the Windows grammar only on Windows). Every disagreement is a fault in the library; its
//   cases then belong in PathGrammarTest's tables, which run on every host.
// - Our versions of PathCombineW and PathRelativePathToW against the real functions. Under Wine
//   those are Wine's own versions; where they and Microsoft's documentation of the functions
//   disagree, the documentation decides; kAcceptedCombineDisagreements and
//   kAcceptedRelativeDisagreements list each such rule with its reason.
#if defined(_WIN32)

// The version-3 rules, which the library follows (the build sets them for every target too).
#if !defined(BOOST_FILESYSTEM_VERSION)
#define BOOST_FILESYSTEM_VERSION 3
#endif

#include "internal/ShellPath.h"
#include "support/TestSupport.h"

#include <VxFileSystem.h>

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include <windows.h>

#include <shlwapi.h>

#include <bitset>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if BOOST_FILESYSTEM_VERSION != 3
#error "the library follows the version-3 path rules; compare against those"
#endif

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
namespace bfs = boost::filesystem;

/// A small, fully specified generator (SplitMix64), so that a seed gives the same inputs with
/// every standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <typename T, std::size_t N> const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    std::uint64_t m_state;
};

// Beginnings rich in root names, and pieces rich in separators, dots, colons and drive-like
// names; U+00E9 and U+0416 stand for letters outside ASCII (never part of a drive name).
const wchar_t* const kPrefixes[] = {
    L"",
    L"",
    L"",
    L"C:",
    L"c:",
    L"C:\\",
    L"C:/",
    L"z:",
    L"COM1:",
    L"ab$9:",
    L"\\",
    L"/",
    L"\\\\",
    L"//",
    L"\\\\\\",
    L"\\\\server",
    L"//server",
    L"\\\\?\\",
    L"\\\\.\\",
    L"\\??\\",
    L"\\\\?\\C:",
    L"\\\\.\\C:",
    L"\\??\\C:\\",
    L"\\\\?\\UNC\\",
    L"\\\\?\\UNC\\srv\\share",
    L"\\\\.\\COM1",
    L"\\\\?\\\\",
    L"\\?",
    L"\\??",
    L"/?"
    L"?/",
    L"\\\\$\\",
    L"\u00E9:",
    L"1:",
};

const wchar_t* const kPieces[] = {
    L"\\",    L"/",     L"\\\\", L"/\\",    L":",      L".",
    L"..",    L"...",   L"?",    L"$",      L" ",      L"a",
    L"b",     L"C",     L"z",    L"x.y",    L"a.b.c",  L".ext",
    L"f.",    L"9",     L"07",   L"C:",     L"d:",     L"AUX",
    L"com2",  L"srv",   L"name", L"\u00E9", L"\u0416", L"\u00E9t\u00E9.TXT",
    L"\\.\\", L"\\?\\", L"?\\",  L"$:",     L"a$b:",   L". ",
    L" .",
};

// Single characters, for paths made one character at a time.
const wchar_t kAlphabet[] = L"\\\\//::..?aCz1$ \u00E9";

/// A prefix and pieces (most paths), or characters of kAlphabet (the rest).
std::wstring generatePath(Random& random) {
    std::wstring path = random.chance(70) ? random.pick(kPrefixes) : L"";
    if (random.chance(30)) {
        const std::size_t size = random.below(12);
        for (std::size_t i = 0; i < size; ++i)
            path += kAlphabet[random.below(sizeof kAlphabet / sizeof kAlphabet[0] - 1)];
        return path;
    }
    const std::size_t pieces = random.below(8);
    for (std::size_t i = 0; i < pieces; ++i)
        path += random.pick(kPieces);
    return path;
}

std::wstring generateExtension(Random& random) {
    const wchar_t* const kExtensions[] = {L"",     L".",      L"txt",  L".txt", L"..",
                                          L".a.b", L"\\x",    L"/",    L"C:",   L".\u00E9",
                                          L" ",    L"tar.gz", L".\\.", L"?",    L"$"};
    std::wstring extension = random.pick(kExtensions);
    if (random.chance(20))
        extension += random.pick(kPieces);
    return extension;
}

std::wstring preferred(bfs::path path) {
    return path.make_preferred().wstring();
}

using vxtest::text;

/// The input as C++ source, to be pasted into a test table.
std::string literal(const std::wstring& value) {
    std::ostringstream out;
    out << "L\"";
    for (const wchar_t c : value) {
        if (c == L'\\')
            out << "\\\\";
        else if (c == L'"')
            out << "\\\"";
        else if (c >= 0x20 && c < 0x7F)
            out << static_cast<char>(c);
        else
            out << "\\u" << std::hex << static_cast<unsigned>(c) << std::dec;
    }
    out << '"';
    return out.str();
}

/// Collects disagreements and reports the first few of them in full.
class Disagreements {
public:
    void check(const char* operation, const std::string& input, const std::wstring& ours,
               const std::wstring& boosts) {
        ++m_compared;
        if (ours == boosts)
            return;
        if (m_lines.size() < 40)
            m_lines.push_back(std::string(operation) + "(" + input + "): ours " + literal(ours) +
                              ", Boost " + literal(boosts));
        ++m_count;
    }
    std::size_t compared() const { return m_compared; }
    std::size_t count() const { return m_count; }
    std::string report() const {
        std::string all;
        for (const std::string& line : m_lines)
            all += line + "\n";
        return all;
    }

private:
    std::size_t m_compared = 0;
    std::size_t m_count = 0;
    std::vector<std::string> m_lines;
};

constexpr std::size_t kPaths = 20000;
constexpr std::size_t kPairs = 10000;

TEST(DifferentialPathGrammar, DecompositionAgreesWithBoost) {
    Random random(0x5EED0001);
    Disagreements found;
    for (std::size_t i = 0; i < kPaths; ++i) {
        const std::wstring input = generatePath(random);
        const VxString ours(input.c_str());
        const bfs::path theirs(input);
        const std::string shown = literal(input);
        found.check("parentPath", shown, text(VxFileSystem::parentPath(ours)),
                    preferred(theirs.parent_path()));
        found.check("filename", shown, text(VxFileSystem::filename(ours)),
                    preferred(theirs.filename()));
        found.check("basename", shown, text(VxFileSystem::basename(ours)),
                    preferred(theirs.stem()));
        found.check("extension", shown, text(VxFileSystem::extension(ours)),
                    preferred(theirs.extension()));
    }
    EXPECT_EQ(found.count(), 0u) << found.report();
}

TEST(DifferentialPathGrammar, JoiningAndExtensionsAgreeWithBoost) {
    Random random(0x5EED0002);
    Disagreements found;
    for (std::size_t i = 0; i < kPairs; ++i) {
        const std::wstring first = generatePath(random);
        const std::wstring second = generatePath(random);
        bfs::path joined(first);
        joined /= bfs::path(second);
        found.check("combine", literal(first) + ", " + literal(second),
                    text(VxFileSystem::combine(first.c_str(), second.c_str())), preferred(joined));

        const std::wstring extension = generateExtension(random);
        bfs::path replaced(first);
        replaced.replace_extension(bfs::path(extension));
        found.check("replaceExtension", literal(first) + ", " + literal(extension),
                    text(VxFileSystem::replaceExtension(first.c_str(), extension.c_str())),
                    preferred(replaced));
    }
    EXPECT_EQ(found.count(), 0u) << found.report();
}

// --- The shell path functions ---------------------------------------------------------------

namespace shellpath = Tavrin::Voxmere::Foundation::detail::shellpath;

// Properly formed paths, the functions' documented input: a drive root, a bare drive, the root
// of the current drive, a share (\\\\server\\share) or nothing, then elements, each after one
// "\\", sometimes with a trailing "\\". Names differ in letter case inside and outside ASCII.
const wchar_t* const kShellRoots[] = {
    L"",
    L"",
    L"",
    L"C:\\",
    L"c:\\",
    L"C:",
    L"D:\\",
    L"\\",
    L"\\\\server\\share",
    L"\\\\Server\\SHARE",
};
const wchar_t* const kShellElements[] = {
    L"a",  L"A",  L"b",   L"dir",     L"Dir",    L"x.txt",  L".",      L".",
    L"..", L"..", L"...", L"sub dir", L"\u00E9", L"\u00C9", L"\u0416", L"\u0436",
};

/// Adds up to `most` elements to `path`, each after one "\\".
void addShellElements(Random& random, std::wstring& path, std::size_t most) {
    const std::size_t elements = random.below(most + 1);
    for (std::size_t i = 0; i < elements; ++i) {
        if (!path.empty() && path.back() != L'\\')
            path += L'\\';
        path += random.pick(kShellElements);
    }
}

void maybeEndInSeparator(Random& random, std::wstring& path) {
    if (!path.empty() && path.back() != L'\\' && random.chance(15))
        path += L'\\';
}

std::wstring generateShellPath(Random& random) {
    std::wstring path = random.pick(kShellRoots);
    addShellElements(random, path, 5);
    maybeEndInSeparator(random, path);
    return path;
}

/// A path that shares a beginning with `from`: its root and some of its first elements (cut
/// at a separator), then elements of its own.
std::wstring generateRelatedShellPath(Random& random, const std::wstring& from) {
    std::vector<std::size_t> cuts{0};
    for (std::size_t i = 0; i < from.size(); ++i)
        if (from[i] == L'\\' && !(i < 2 && from.rfind(L"\\\\", 0) == 0))
            cuts.push_back(i);
    cuts.push_back(from.size());
    std::wstring path = from.substr(0, cuts[random.below(cuts.size())]);
    addShellElements(random, path, 3);
    maybeEndInSeparator(random, path);
    return path;
}

/// One call: the two paths and, for PathRelativePathToW, their attributes.
struct ShellCase {
    std::wstring first;  ///< pszDir, or pszFrom
    std::wstring second; ///< pszFile, or pszTo
    DWORD fromAttributes = 0;
    DWORD toAttributes = 0;
};

/// What a function gave: whether it succeeded, and the buffer's text when it did.
struct ShellAnswer {
    bool succeeded = false;
    std::wstring text;
    bool operator==(const ShellAnswer& other) const {
        return succeeded == other.succeeded && (!succeeded || text == other.text);
    }
};

ShellAnswer ourCombine(const ShellCase& c) {
    shellpath::PathBuffer out{};
    const bool ok = shellpath::pathCombine(out, c.first, c.second);
    return {ok, out};
}
ShellAnswer realCombine(const ShellCase& c) {
    wchar_t out[MAX_PATH] = {};
    const bool ok = ::PathCombineW(out, c.first.c_str(), c.second.c_str()) != nullptr;
    return {ok, out};
}
ShellAnswer ourRelative(const ShellCase& c) {
    shellpath::PathBuffer out{};
    const bool ok =
        shellpath::pathRelativePathTo(out, c.first, c.fromAttributes, c.second, c.toAttributes);
    return {ok, out};
}
ShellAnswer realRelative(const ShellCase& c) {
    wchar_t out[MAX_PATH] = {};
    const bool ok = ::PathRelativePathToW(out, c.first.c_str(), c.fromAttributes, c.second.c_str(),
                                          c.toAttributes) != FALSE;
    return {ok, out};
}

std::vector<std::wstring> split(const std::wstring& text) {
    std::vector<std::wstring> parts{std::wstring()};
    for (const wchar_t c : text) {
        if (c == L'\\')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

std::wstring join(const std::vector<std::wstring>& parts) {
    std::wstring text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i ? L"\\" : L"") + parts[i];
    return text;
}

bool isUncText(const std::wstring& text) {
    return text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\';
}
bool hasDriveText(const std::wstring& text) {
    return text.size() >= 2 && text[1] == L':';
}
/// Neither a drive, nor a share, nor a leading "\".
bool isRelativeText(const std::wstring& text) {
    return !hasDriveText(text) && (text.empty() || text[0] != L'\\');
}
bool sameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}
/// "\\server\share" of a UNC text, or the empty text.
std::wstring shareOf(const std::wstring& text) {
    if (!isUncText(text))
        return {};
    const std::vector<std::wstring> parts = split(text);
    return parts.size() >= 4 ? L"\\\\" + parts[2] + L"\\" + parts[3] : std::wstring();
}

/// A documented rule that Wine's version of a function does not follow. `adjust` gets the case,
/// our answer and Wine's, and returns Wine's answer with the rule applied (or Wine's answer
/// unchanged when the rule has nothing to say about the case).
struct AcceptedDisagreement {
    const char* rule;
    const char* reason;
    ShellAnswer (*adjust)(const ShellCase& c, const ShellAnswer& ours, const ShellAnswer& real);
};

// PathCombineW under Wine against the documentation (see ShellPathTest for each source).
const AcceptedDisagreement kAcceptedCombineDisagreements[] = {
    {"dot elements",
     "\".\" elements are removed wherever they stand (PathCanonicalizeW page); Wine keeps some, "
     "a final one always",
     [](const ShellCase&, const ShellAnswer&, const ShellAnswer& real) {
         if (!real.succeeded)
             return real;
         std::vector<std::wstring> parts = split(real.text);
         std::vector<std::wstring> kept;
         for (std::size_t i = 0; i < parts.size(); ++i)
             if (parts[i] != L"." || (i < 2 && isUncText(real.text)))
                 kept.push_back(parts[i]);
         std::wstring text = join(kept);
         if (text.empty() || (text.size() == 2 && text[1] == L':'))
             text += L'\\';
         return ShellAnswer{true, text};
     }},
    {"leading dots",
     "leading \"..\\\" and \".\\\" of a relative path are stripped, leaving \"\\\" (PathAppendW "
     "page: \"..\\path1\\path2\" and \"path3\" give \"\\path1\\path2\\path3\"); Wine keeps them",
     [](const ShellCase& c, const ShellAnswer&, const ShellAnswer& real) {
         // The text that the join starts with: the directory, or the file part alone.
         const std::wstring& start =
             c.first.empty() || !isRelativeText(c.second) ? c.second : c.first;
         const std::wstring head = split(start).front();
         if (!real.succeeded || !isRelativeText(start) || (head != L"." && head != L"..") ||
             !isRelativeText(real.text))
             return real;
         std::vector<std::wstring> parts = split(real.text);
         std::size_t skip = 0;
         while (skip < parts.size() && (parts[skip] == L"." || parts[skip] == L".."))
             ++skip;
         parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(skip));
         return ShellAnswer{true, L"\\" + join(parts)};
     }},
    {"rooted file part",
     "a file part that starts with one \"\\\" joins only the root of the directory "
     "(PathCchCombine page); a relative directory has no root, and the call fails, as it does "
     "since Windows Vista; Wine gives the older answer, the file part without its \"\\\"",
     [](const ShellCase& c, const ShellAnswer&, const ShellAnswer& real) {
         const bool rootedFile = !c.second.empty() && c.second[0] == L'\\' && !isUncText(c.second);
         if (!real.succeeded || !rootedFile || c.first.empty() || !isRelativeText(c.first))
             return real;
         return ShellAnswer{false, std::wstring()};
     }},
    {"root stays",
     "the root cannot be removed, and more \"..\" than elements leave just the root "
     "(PathCanonicalizeW page): \"..\" right after a root \"\\\" goes; Wine keeps it when the "
     "root came from a rooted file part",
     [](const ShellCase&, const ShellAnswer&, const ShellAnswer& real) {
         if (!real.succeeded || real.text.empty() || real.text[0] != L'\\' || isUncText(real.text))
             return real;
         std::vector<std::wstring> parts = split(real.text); // "", then the elements
         std::size_t skip = 1;
         while (skip < parts.size() && (parts[skip] == L".." || parts[skip] == L"."))
             ++skip;
         if (skip == 1)
             return real;
         parts.erase(parts.begin() + 1, parts.begin() + static_cast<std::ptrdiff_t>(skip));
         std::wstring text = join(parts);
         return ShellAnswer{true, text.empty() ? L"\\" : text};
     }},
    {"just the root",
     "with more \"..\" than elements the buffer holds just the root, \"\\\" (PathCanonicalizeW "
     "page); Wine's answer then goes on with text it did not write in this call (pieces of "
     "earlier strings, or stray characters)",
     [](const ShellCase& c, const ShellAnswer& ours, const ShellAnswer& real) {
         if (ours.succeeded && ours.text == L"\\" && real.succeeded && real.text.size() > 1 &&
             real.text[0] == L'\\' && !isUncText(c.first) && !isUncText(c.second))
             return ours;
         return real;
     }},
    {"root from \"..\"",
     "\"..\" removes the one element before it (PathCanonicalizeW page); Wine makes a relative "
     "path rooted when \"..\" removes its first element",
     [](const ShellCase& c, const ShellAnswer& ours, const ShellAnswer& real) {
         const bool joinedRelative = isRelativeText(c.second) && isRelativeText(c.first);
         if (real.succeeded && joinedRelative && ours.succeeded && isRelativeText(ours.text) &&
             real.text == L"\\" + ours.text)
             return ours;
         return real;
     }},
    {"share is a root",
     "the root of \\\\server\\share\\... is \\\\server\\share\\ (PathIsRootW page), which \"..\" "
     "cannot remove (PathCanonicalizeW page) and which keeps its \"\\\" as C:\\ does; Wine "
     "removes the share, or its \"\\\"",
     [](const ShellCase&, const ShellAnswer& ours, const ShellAnswer& real) {
         const std::wstring share = shareOf(ours.text);
         if (!real.succeeded || !ours.succeeded || share.empty())
             return real;
         if (sameIgnoringCase(real.text, share) && ours.text == real.text + L"\\")
             return ours; // the root without its "\"
         if (isUncText(real.text) && !sameIgnoringCase(real.text.substr(0, share.size()), share))
             return ours; // the share removed
         return real;
     }},
    {"drive stays",
     "\"..\" removes the element before it, never the root (PathCanonicalizeW page), and a "
     "bare drive D: becomes D:\\ (PathCchCanonicalizeEx page): D:a\\..\\ gives D:\\; Wine "
     "drops the drive",
     [](const ShellCase&, const ShellAnswer& ours, const ShellAnswer& real) {
         if (real.succeeded && ours.succeeded && hasDriveText(ours.text) &&
             real.text == ours.text.substr(2))
             return ours;
         return real;
     }},
    {"element like a drive",
     "Z: at the start of a path names drive Z (\"Naming Files, Paths, and Namespaces\"); an "
     "element Z: of a relative path (x\\..\\Z:) stays an element, written .\\Z: so that the "
     "result means what the input meant and is its own canonical form; Wine roots it (\\Z:) "
     "or reads it as the drive (Z:\\)",
     [](const ShellCase&, const ShellAnswer& ours, const ShellAnswer& real) {
         if (!real.succeeded || !ours.succeeded || ours.text.rfind(L".\\", 0) != 0)
             return real;
         const std::wstring element = ours.text.substr(2);
         if (hasDriveText(element) &&
             (real.text == L"\\" + element || real.text == element + L"\\" || real.text == element))
             return ours;
         return real;
     }},
};

// PathRelativePathToW under Wine against the documentation (see ShellPathTest for each source).
const AcceptedDisagreement kAcceptedRelativeDisagreements[] = {
    {"relative result",
     "the result is relative (PathRelativePathToW page: \"..\\..\\FolderD\\FolderE\"), \".\\x\" "
     "below the start; Wine answers \"\\x\", a path from the root, when the start ends in \"\\\" "
     "or is a share",
     [](const ShellCase&, const ShellAnswer& ours, const ShellAnswer& real) {
         if (!real.succeeded || real.text.empty() || real.text[0] != L'\\' || isUncText(real.text))
             return real;
         return ShellAnswer{true,
                            real.text == L"\\" && ours.text == L"." ? L"." : L"." + real.text};
     }},
    {"itself",
     "a folder relative to itself is \".\" (ShellPathTest, derived from the page's rules); Wine "
     "answers with the empty text when one of the two ends in \"\\\"",
     [](const ShellCase&, const ShellAnswer& ours, const ShellAnswer& real) {
         if (real.succeeded && real.text.empty() && ours.succeeded && ours.text == L".")
             return ours;
         return real;
     }},
    {"root alone",
     "\"\\\" is not considered a prefix and is ignored (PathRelativePathToW page): two paths "
     "that start with \"\\\" are compared by their elements after it, and fail without a "
     "common one; Wine takes \"\\\" as the prefix, and for such paths climbs out of the "
     "start even when its attributes say it is a file",
     [](const ShellCase& c, const ShellAnswer& ours, const ShellAnswer& real) {
         auto rooted = [](const std::wstring& t) {
             return !t.empty() && t[0] == L'\\' && !isUncText(t);
         };
         if (rooted(c.first) && rooted(c.second))
             return ours;
         return real;
     }},
    {"share is a root",
     "\\\\server\\share is a root (PathIsRootW page), \\\\server alone is none: two shares, or a "
     "share and a server, have no common prefix, and a share is no element to climb out of; "
     "Wine treats \\\\server as the prefix and the share as an element",
     [](const ShellCase& c, const ShellAnswer& ours, const ShellAnswer& real) {
         if (!real.succeeded || !isUncText(c.first) || !isUncText(c.second))
             return real;
         const std::wstring from = shareOf(c.first);
         const std::wstring to = shareOf(c.second);
         if (!ours.succeeded && (from.empty() || to.empty() || !sameIgnoringCase(from, to)))
             return ours;
         if (ours.succeeded && !from.empty() && sameIgnoringCase(from, to))
             return ours; // the same share: Wine climbed out of it
         return real;
     }},
    {"bare drive",
     "C: names the current folder of drive C, not its root (\"Naming Files, Paths, and "
     "Namespaces\"; PathIsRootW is FALSE for C:), a folder that the text does not give: C: has no "
     "common prefix with C:\\..., nor with itself; Wine takes C: as a prefix",
     [](const ShellCase& c, const ShellAnswer& ours, const ShellAnswer& real) {
         auto driveRelative = [](const std::wstring& t) {
             return hasDriveText(t) && (t.size() == 2 || t[2] != L'\\');
         };
         if (real.succeeded && !ours.succeeded &&
             (driveRelative(c.first) || driveRelative(c.second)))
             return ours;
         return real;
     }},
    {"trailing separator",
     "the pages give no result that ends in \"\\\"; ours ends at the target's last element (the "
     "choice documented in ShellPath.h), Wine copies the target's trailing \"\\\"",
     [](const ShellCase& c, const ShellAnswer& ours, const ShellAnswer& real) {
         if (real.succeeded && ours.succeeded && !c.second.empty() && c.second.back() == L'\\' &&
             real.text == ours.text + L"\\")
             return ours;
         return real;
     }},
};

/// "..." in every element of the case's paths replaced by `name`, or the other way round.
ShellCase renamed(const ShellCase& c, const std::wstring& from, const std::wstring& to) {
    auto swap = [&](const std::wstring& text) {
        std::vector<std::wstring> parts = split(text);
        for (std::wstring& part : parts)
            if (part == from)
                part = to;
        return join(parts);
    };
    ShellCase out = c;
    out.first = swap(c.first);
    out.second = swap(c.second);
    return out;
}

std::wstring renamedText(const std::wstring& text, const std::wstring& from,
                         const std::wstring& to) {
    std::vector<std::wstring> parts = split(text);
    for (std::wstring& part : parts)
        if (part == from)
            part = to;
    return join(parts);
}

template <std::size_t N>
const AcceptedDisagreement*
firstAccepting(const AcceptedDisagreement (&rules)[N], const ShellCase& c, const ShellAnswer& ours,
               const ShellAnswer& real, std::vector<const AcceptedDisagreement*>& used) {
    // Every subset of the rules, applied in table order: the smallest one that turns Wine's
    // answer into ours names the reasons.
    for (std::size_t size = 1; size <= N; ++size) {
        for (unsigned mask = 1; mask < (1u << N); ++mask) {
            if (std::bitset<32>(mask).count() != size)
                continue;
            ShellAnswer adjusted = real;
            used.clear();
            for (std::size_t i = 0; i < N; ++i) {
                if (mask & (1u << i)) {
                    adjusted = rules[i].adjust(c, ours, adjusted);
                    used.push_back(&rules[i]);
                }
            }
            if (adjusted == ours)
                return used.front();
        }
    }
    used.clear();
    return nullptr;
}

const char* const kTripleDotReason =
    "only \".\" and \"..\" are navigation elements (PathCanonicalizeW page), so \"...\" is a "
    "name like any other; Wine gives it a meaning of its own. Accepted when the case with "
    "\"...\" renamed agrees (or differs only by the rules above) and our answer is that "
    "case's with the name renamed back";

/// Compares one function on generated cases and keeps what is not accepted.
class ShellComparison {
public:
    template <std::size_t N>
    void check(const char* function, const ShellCase& c, const std::string& shownInput,
               ShellAnswer (*ours)(const ShellCase&), ShellAnswer (*real)(const ShellCase&),
               const AcceptedDisagreement (&rules)[N]) {
        const ShellAnswer our = ours(c);
        const ShellAnswer wine = real(c);
        if (our == wine)
            return;
        std::vector<const AcceptedDisagreement*> used;
        if (firstAccepting(rules, c, our, wine, used)) {
            for (const AcceptedDisagreement* rule : used)
                ++m_accepted[rule->rule];
            return;
        }
        if (!isStable(c, real)) {
            ++m_accepted["unstable"];
            return;
        }
        if (agreesRenamed(c, our, ours, real, rules, L"...", L"dots3")) {
            ++m_accepted["\"...\" is a name"];
            return;
        }
        if (m_renamesDots && (agreesRenamed(c, our, ours, real, rules, L"..", L"dots2") ||
                              agreesRenamed(c, our, ours, real, rules, L".", L"dots1"))) {
            ++m_accepted["dot elements as names"];
            return;
        }
        if (m_lines.size() < 40)
            m_lines.push_back(std::string(function) + "(" + shownInput + "): ours " +
                              literal(shown(our)) + ", Windows " + literal(shown(wine)));
        ++m_count;
    }
    std::size_t count() const { return m_count; }
    std::string report() const {
        std::string all;
        for (const std::string& line : m_lines)
            all += line + "\n";
        return all;
    }

    /// Also accept cases whose "." and ".." elements, renamed to plain names, agree.
    void renameDotElements() { m_renamesDots = true; }
    /// Calls that must come before a case to tell whether Wine's answer depends on them.
    void setPrimers(void (*first)(), void (*second)()) {
        m_primers[0] = first;
        m_primers[1] = second;
    }
    /// How often each accepted rule was needed, for the log.
    std::string acceptedSummary() const {
        std::string all;
        for (const auto& [rule, count] : m_accepted)
            all += "  " + rule + ": " + std::to_string(count) + "\n";
        return all.empty() ? "  none\n" : all;
    }

private:
    /// Whether Wine gives the same answer after each of two different earlier calls. Wine's
    /// functions read memory that they did not write in some corners, and then answer with
    /// what an earlier call left there: no answer at all, since a function's answer depends on
    /// its arguments alone (the functions' pages).
    bool isStable(const ShellCase& c, ShellAnswer (*real)(const ShellCase&)) const {
        if (!m_primers[0])
            return true;
        m_primers[0]();
        const ShellAnswer first = real(c);
        m_primers[1]();
        return real(c) == first;
    }

    /// The case with every element `name` renamed to `plain`: it must agree (or differ only by
    /// the rules), and our answer must be its answer named back.
    template <std::size_t N>
    static bool
    agreesRenamed(const ShellCase& c, const ShellAnswer& our, ShellAnswer (*ours)(const ShellCase&),
                  ShellAnswer (*real)(const ShellCase&), const AcceptedDisagreement (&rules)[N],
                  const wchar_t* name, const wchar_t* plain) {
        const ShellCase plainCase = renamed(c, name, plain);
        if (plainCase.first == c.first && plainCase.second == c.second)
            return false;
        const ShellAnswer plainOurs = ours(plainCase);
        const ShellAnswer plainReal = real(plainCase);
        std::vector<const AcceptedDisagreement*> used;
        const bool plainAgrees =
            plainOurs == plainReal || firstAccepting(rules, plainCase, plainOurs, plainReal, used);
        const ShellAnswer back{plainOurs.succeeded, renamedText(plainOurs.text, plain, name)};
        return plainAgrees && back == our;
    }

    static std::wstring shown(const ShellAnswer& answer) {
        return answer.succeeded ? L"\"" + answer.text + L"\"" : L"(failed)";
    }

    std::size_t m_count = 0;
    std::map<std::string, std::size_t> m_accepted;
    bool m_renamesDots = false;
    void (*m_primers[2])() = {nullptr, nullptr};
    std::vector<std::string> m_lines;
};

const char* const kUnstableReason =
    "Wine's answer depends on the call made before it (it reads memory it did not write), "
    "while a function's answer depends on its arguments alone";
const char* const kDotElementsReason =
    "PathRelativePathToW's page defines the result by the paths' common prefix and says nothing "
    "of resolving \".\" or \"..\"; ours compares them as names (ShellPath.h), Wine gives them "
    "meanings of its own. Accepted when the case with those elements renamed agrees and our "
    "answer is its answer named back";

// Two earlier calls that leave different text everywhere in the functions' buffers.
void primeCombineWith(wchar_t first, wchar_t second) {
    wchar_t out[MAX_PATH];
    const std::wstring dir = L"C:\\" + std::wstring(100, first);
    const std::wstring file = std::wstring(100, second) + L"\\" + std::wstring(40, first);
    ::PathCombineW(out, dir.c_str(), file.c_str());
}
void primeCombineLong() {
    primeCombineWith(L'a', L'b');
}
void primeCombineShort() {
    primeCombineWith(L'y', L'z');
}
void primeRelativeWith(wchar_t first, wchar_t second) {
    wchar_t out[MAX_PATH];
    std::wstring from = L"C:";
    for (int i = 0; i < 30; ++i)
        from += std::wstring(L"\\") + first + second;
    const std::wstring to = L"C:\\" + std::wstring(120, second);
    ::PathRelativePathToW(out, from.c_str(), FILE_ATTRIBUTE_DIRECTORY, to.c_str(),
                          FILE_ATTRIBUTE_NORMAL);
}
void primeRelativeLong() {
    primeRelativeWith(L'p', L'q');
}
void primeRelativeShort() {
    primeRelativeWith(L'x', L'w');
}

constexpr std::size_t kShellCases = 20000;

TEST(DifferentialShellPath, CombineAgreesWithPathCombineW) {
    Random random(0x5EED0003);
    ShellComparison found;
    found.setPrimers(&primeCombineLong, &primeCombineShort);
    for (std::size_t i = 0; i < kShellCases; ++i) {
        ShellCase c;
        c.first = generateShellPath(random);
        c.second = random.chance(10) ? std::wstring() : generateShellPath(random);
        found.check("PathCombineW", c, literal(c.first) + ", " + literal(c.second), &ourCombine,
                    &realCombine, kAcceptedCombineDisagreements);
    }
    std::printf("PathCombineW, accepted disagreements by rule:\n%s",
                found.acceptedSummary().c_str());
    EXPECT_EQ(found.count(), 0u) << found.report();
}

// Cases that the generated paths never reach (a bare drive with elements, an element that
// reads as a drive, a rooted file part on a relative directory), each settled against the real
// function: ours agrees, or differs only by the documented rules above.
TEST(DifferentialShellPath, NamedCombineCasesAgreeOrFollowTheDocumentation) {
    const ShellCase cases[] = {
        {L"dir", L"\\x"},     {L"dir\\sub", L"\\x\\y"}, {L"D:a\\..\\", L""}, {L"", L"D:a\\..\\"},
        {L"D:", L""},         {L"", L"x\\..\\Z:"},      {L"", L".\\Z:"},     {L"x\\..", L"Z:"},
        {L"", L"x\\..\\Z:a"}, {L"C:\\b", L"x\\..\\Z:"},
    };
    ShellComparison found;
    for (const ShellCase& c : cases)
        found.check("PathCombineW", c, literal(c.first) + ", " + literal(c.second), &ourCombine,
                    &realCombine, kAcceptedCombineDisagreements);
    std::printf("PathCombineW named cases, accepted disagreements by rule:\n%s",
                found.acceptedSummary().c_str());
    EXPECT_EQ(found.count(), 0u) << found.report();
}

TEST(DifferentialShellPath, RelativePathAgreesWithPathRelativePathToW) {
    // Our version compares names through the C run-time's case mapping (ShellPath.h), Windows
    // through its own, which covers every letter: in a named locale the two agree.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, ".1252"), nullptr);
    Random random(0x5EED0004);
    ShellComparison found;
    found.setPrimers(&primeRelativeLong, &primeRelativeShort);
    found.renameDotElements();
    for (std::size_t i = 0; i < kShellCases; ++i) {
        ShellCase c;
        c.first = generateShellPath(random);
        c.second = random.chance(70) ? generateRelatedShellPath(random, c.first)
                                     : generateShellPath(random);
        c.fromAttributes = random.chance(50) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        c.toAttributes = random.chance(80) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_DIRECTORY;
        auto kind = [](DWORD attributes) {
            return attributes == FILE_ATTRIBUTE_DIRECTORY ? " (folder)" : " (file)";
        };
        found.check("PathRelativePathToW", c,
                    literal(c.first) + kind(c.fromAttributes) + ", " + literal(c.second) +
                        kind(c.toAttributes),
                    &ourRelative, &realRelative, kAcceptedRelativeDisagreements);
    }
    std::setlocale(LC_CTYPE, previous.c_str());
    std::printf("PathRelativePathToW, accepted disagreements by rule:\n%s",
                found.acceptedSummary().c_str());
    EXPECT_EQ(found.count(), 0u) << found.report();
}

} // namespace

#endif
