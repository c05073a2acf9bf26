// The backward scans behind parentPath, filename, basename and extension work on blocks of
// units: a separator or a dot at every offset from the end must be found, in paths of every
// length around the block size, against a plain model of the rules.
#include "support/TestSupport.h"

#include <VxFileSystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;

using vxtest::text;

std::wstring preferred(std::wstring s) {
    std::replace(s.begin(), s.end(), L'/', L'\\');
    return s;
}

/// Relative paths of letters with one separator at `separator` (or none when it is npos) and
/// one dot at `dot` (or none), `size` units long, never ending in a separator.
std::wstring makePath(std::size_t size, std::size_t separator, std::size_t dot, wchar_t slash) {
    std::wstring path(size, L'a');
    for (std::size_t i = 0; i < size; ++i)
        path[i] = static_cast<wchar_t>(L'a' + i % 26);
    if (dot < size)
        path[dot] = L'.';
    if (separator < size)
        path[separator] = slash;
    return path;
}

TEST(PathScan, FindsTheLastSeparatorAndDotAtEveryOffset) {
    constexpr std::size_t npos = std::wstring::npos;
    for (const wchar_t slash : {L'\\', L'/'}) {
        for (std::size_t size = 1; size <= 40; ++size) {
            // No separator, or one inside the path: not first (a root) and not last.
            std::vector<std::size_t> separators{npos};
            for (std::size_t sep = 1; sep + 1 < size; ++sep)
                separators.push_back(sep);
            for (const std::size_t sep : separators) {
                for (std::size_t dot = 0; dot <= size; ++dot) { // size: no dot
                    if (dot == sep)
                        continue;
                    const std::wstring path = makePath(size, sep, dot, slash);
                    const std::wstring name = path.substr(sep == npos ? 0 : sep + 1);
                    // "." is its own stem and has no extension.
                    const std::size_t dotInName = name == L"." ? npos : name.rfind(L'.');
                    const std::wstring stem = name.substr(0, dotInName);
                    const std::wstring extension = dotInName == npos ? L"" : name.substr(dotInName);
                    const std::wstring parent = sep == npos ? L"" : preferred(path.substr(0, sep));

                    const VxString input(path.c_str());
                    const char* shown = static_cast<const char*>(input);
                    ASSERT_EQ(text(VxFileSystem::filename(input)), name) << shown;
                    ASSERT_EQ(text(VxFileSystem::basename(input)), stem) << shown;
                    ASSERT_EQ(text(VxFileSystem::extension(input)), extension) << shown;
                    ASSERT_EQ(text(VxFileSystem::parentPath(input)), parent) << shown;
                }
            }
        }
    }
}

TEST(PathScan, JoinsAndConvertsEverySlashAtEveryOffset) {
    for (std::size_t headSize = 0; headSize <= 20; ++headSize) {
        for (std::size_t tailSize = 0; tailSize <= 20; ++tailSize) {
            std::wstring head(headSize, L'h');
            std::wstring tail(tailSize, L't');
            for (std::size_t i = 1; i < headSize; i += 3)
                head[i] = L'/';
            for (std::size_t i = 2; i < tailSize; i += 4)
                tail[i] = L'/';
            std::wstring joined = head;
            if (!head.empty() && !tail.empty() && head.back() != L'/' && tail.front() != L'/')
                joined += L'\\';
            joined += tail;
            ASSERT_EQ(text(VxFileSystem::combine(VxString(head.c_str()), VxString(tail.c_str()))),
                      preferred(joined))
                << headSize << " + " << tailSize;
        }
    }
}

} // namespace
