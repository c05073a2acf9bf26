// Trees about 2,000 folders deep are copied and removed on a thread with a 1 MiB stack,
// in a process that may keep at most 1,024 descriptors open.
#include "support/ChangeSupport.h"
#include "support/TestSupport.h"
#include "support/TreeSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#if !defined(_WIN32)
#include <climits>
#endif

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;
namespace bfs = boost::filesystem;

#if !defined(_WIN32)

constexpr std::size_t kStack = 1024 * 1024;

/// The deepest chain of one-character folders below `base`/X whose files still have a
/// path within PATH_MAX, at most 2,000.
std::size_t depthWithinPathMax(const TempDir& dir) {
    const std::size_t base = dir.native("x").size();
    return std::min<std::size_t>(2000, (PATH_MAX - 1 - base - 2) / 2);
}

TEST(DeepTrees, CopiedAndRemovedOnASmallStack) {
    TempDir dir;
    const std::size_t depth = depthWithinPathMax(dir);
    ASSERT_GT(depth, 1500u);
    const vxtest::ChildResult result = vxtest::runUnprivileged([&] {
        vxtest::limitOpenDescriptors(1024);
        vxtest::makeFolderChain(dir.native("s"), depth);
        std::string out;
        vxtest::runOnThread(kStack, [&] {
            out += VxFileSystem::copyFolderRecursively(dir / L"s", dir / L"c", false) ? "1" : "0";
            out += " " + std::to_string(vxtest::folderChainDepth(dir.native("c")));
            out += VxFileSystem::copyFolderRecursively(dir / L"s", dir / L"c", true) ? " 1" : " 0";
            out += VxFileSystem::removeAll(dir / L"c") ? " 1" : " 0";
            out += VxFileSystem::removeAll(dir / L"s") ? "1" : "0";
            out += bfs::is_empty(dir.native()) ? " gone" : " left";
        });
        return out;
    });
    VxFileSystem::removeAll(dir / L"s"); // what a failure left behind
    VxFileSystem::removeAll(dir / L"c");
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "1 " + std::to_string(depth) + " 1 11 gone");
}

TEST(DeepTrees, RemovalGoesBeyondPathMax) {
    // Removal works relative to open folders, so no path length limits it.
    TempDir dir;
    const vxtest::ChildResult result = vxtest::runUnprivileged([&] {
        vxtest::limitOpenDescriptors(1024);
        vxtest::makeFolderChain(dir.native("s"), 3000);
        std::string out;
        vxtest::runOnThread(kStack, [&] {
            const bool removed = VxFileSystem::removeAll(dir / L"s");
            out = removed && bfs::is_empty(dir.native()) ? "gone" : "left";
        });
        return out;
    });
    VxFileSystem::removeAll(dir / L"s");
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "gone");
}

#endif

} // namespace
