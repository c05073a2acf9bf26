// The library's own path grammar against the path class of its dependency, on thousands of
// generated paths. Only on Windows does boost::filesystem::path follow the Windows grammar, so
// these tests exist only in the Windows build; every disagreement is a fault in the library
// (its cases then belong in PathGrammarTest's tables, which run on every host).
#if defined(_WIN32)

#include <VxFileSystem.h>

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include <cstdint>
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

std::wstring text(const VxString& value) {
    return std::wstring(value.view());
}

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

} // namespace

#endif
