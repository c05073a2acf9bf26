// Folder sizes on real trees: counters, links and cycles, what cannot be measured.
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"
#include "support/TreeSupport.h"

#include <IVxFileProtocol.h>

#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using Tavrin::Voxmere::Foundation::IVxFileProtocol;
using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;
namespace bfs = boost::filesystem;

unsigned long long sizeOf(const VxString& folder, unsigned long long start = 0) {
    unsigned long long total = start;
    VxFileSystem::getFolderSize(folder, total);
    return total;
}

VxBuffer<VxString> listOf(std::initializer_list<VxString> paths) {
    VxBuffer<VxString> list;
    for (const VxString& path : paths)
        list.append(path);
    return list;
}

/// The error code of the filesystem_error that `body` throws, or -1.
int errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const bfs::filesystem_error& error) {
        return error.code().value();
    }
    return -1;
}

/// top: a.bin (100), zero.bin (0), empty\, sub\b.bin (20), sub\deeper\c.bin (3)
class SizeTree : public ::testing::Test {
protected:
    SizeTree() {
        top = dir.folder(L"top");
        dir.file(L"top\\a.bin", std::string(100, 'a'));
        dir.file(L"top\\zero.bin");
        dir.folder(L"top\\empty");
        dir.file(L"top\\sub\\b.bin", std::string(20, 'b'));
        dir.file(L"top\\sub\\deeper\\c.bin", "ccc");
    }
    TempDir dir;
    VxString top;
};

TEST_F(SizeTree, CountersAreAddedTo) {
    EXPECT_EQ(sizeOf(top), 123u);
    EXPECT_EQ(sizeOf(top, 100), 223u);
    unsigned long long total = 0;
    VxFileSystem::getFolderSize(top, total);
    VxFileSystem::getFolderSize(top, total);
    EXPECT_EQ(total, 246u);
    EXPECT_EQ(sizeOf(top + L"\\sub"), 23u);

    total = 5;
    VxFileSystem::getFolderSizes(listOf({top, top + L"\\sub", top}), total);
    EXPECT_EQ(total, 5u + 123 + 23 + 123);
    VxFileSystem::getFolderSizes(VxBuffer<VxString>(), total);
    EXPECT_EQ(total, 5u + 123 + 23 + 123);
}

TEST_F(SizeTree, NothingToMeasure) {
    dir.folder(L"only-folders\\a\\b");
    dir.folder(L"only-folders\\c");
    for (const VxString& folder : {VxString(), dir / L"missing", dir / L"missing\\deeper",
                                   top + L"\\empty", dir / L"only-folders"})
        EXPECT_EQ(sizeOf(folder, 7), 7u) << vxtest::nativeOf(folder);
}

TEST_F(SizeTree, AFileIsNotAFolder) {
    const VxString file = top + L"\\a.bin";
    unsigned long long total = 1;
    EXPECT_EQ(errorOf([&] { VxFileSystem::getFolderSize(file, total); }), ENOTDIR);
    EXPECT_EQ(total, 1u);
    // The folders before the failing one are counted, the failing one and those after not.
    total = 0;
    EXPECT_EQ(errorOf([&] {
                  VxFileSystem::getFolderSizes(listOf({top, file, top}), total);
              }),
              ENOTDIR);
    EXPECT_EQ(total, 123u);
}

TEST_F(SizeTree, RelativeAndAbsolutePathsGiveTheSameTotal) {
    unsigned long long relative = 0, dotted = 0, slashed = 0, parent = 0;
    {
        const vxtest::ScopedWorkingFolder in(dir.native());
        relative = sizeOf(L"top");
        dotted = sizeOf(L".\\top\\");
        slashed = sizeOf(L"top/sub/..");
    }
    {
        const vxtest::ScopedWorkingFolder in(dir.native("top/sub"));
        parent = sizeOf(L"..");
    }
    EXPECT_EQ(relative, 123u);
    EXPECT_EQ(dotted, 123u);
    EXPECT_EQ(slashed, 123u);
    EXPECT_EQ(parent, 123u);
}

#if !defined(_WIN32) // links made by the test are POSIX-only

TEST_F(SizeTree, LinksAreMeasuredThrough) {
    vxtest::makeLink("sub", dir.native("top/to-sub"));
    vxtest::makeLink("a.bin", dir.native("top/to-a"));
    vxtest::makeLink("missing", dir.native("top/dangling"));
#if !defined(_WIN32)
    ::mkfifo(dir.native("top/fifo").c_str(), 0644);
#endif
    EXPECT_EQ(sizeOf(top), 123u + 23 + 100);
    EXPECT_EQ(sizeOf(top + L"\\to-sub"), 23u);
}

TEST(FolderSizes, LinkCyclesAreNotEnteredAgain) {
    TempDir dir;
    // A link to an ancestor, a link to the folder itself, a link to the top by its absolute
    // path, and a link that leads to itself.
    const VxString top = dir.folder(L"cycle");
    dir.file(L"cycle\\f", "1");
    dir.file(L"cycle\\a\\g", std::string(10, 'g'));
    vxtest::makeLink("..", dir.native("cycle/a/up"));
    vxtest::makeLink(".", dir.native("cycle/a/self"));
    vxtest::makeLink(dir.native("cycle"), dir.native("cycle/a/top"));
    vxtest::makeLink("loop2", dir.native("cycle/loop1"));
    vxtest::makeLink("loop1", dir.native("cycle/loop2"));
    EXPECT_EQ(sizeOf(top), 11u);
    // Seen from a: a, then its parent once through "up" and once through "top", each time
    // without the a that is already being measured.
    EXPECT_EQ(sizeOf(top + L"\\a"), 12u);

    // Two folders whose links point at each other: each is measured once below the other.
    const VxString mutual = dir.folder(L"mutual");
    dir.file(L"mutual\\x\\f1", std::string(100, 'x'));
    dir.file(L"mutual\\y\\f2", std::string(1000, 'y'));
    vxtest::makeLink("../y", dir.native("mutual/x/to-y"));
    vxtest::makeLink("../x", dir.native("mutual/y/to-x"));
    EXPECT_EQ(sizeOf(mutual), 2u * 1100);

    // A deep chain whose bottom points back to its top.
    const VxString chain = dir.folder(L"chain");
    std::string bottom = dir.native("chain");
    std::wstring bottomText(L"chain");
    for (int level = 0; level < 50; ++level) {
        bottom += "/n";
        bottomText += L"\\n";
    }
    dir.file((bottomText + L"\\leaf").c_str(), "12345");
    vxtest::makeLink(dir.native("chain"), (bottom + "/back"));
    EXPECT_EQ(sizeOf(chain), 5u);
}

#endif

/// Says every path exists except those whose name is "skip", and throws for "explode".
class RecordingProtocol : public IVxFileProtocol {
public:
    bool exists(const wchar_t* path) const override {
        const std::wstring text(path);
        asked.push_back(text);
        const std::wstring name = text.substr(text.rfind(L'\\') + 1);
        if (name == L"explode")
            throw std::runtime_error("protocol failure");
        return name != L"skip" && !saysMissing;
    }
    std::int64_t fileSize(const wchar_t*) const override { return 1000; }
    bool isDirectory(const wchar_t*) const override { return false; }
    std::int64_t lastWriteTime(const wchar_t*) const override { return 0; }
    bool remove(const wchar_t*) override { return false; }
    bool createDirectory(const wchar_t*) override { return false; }

    bool saysMissing = false;
    mutable std::vector<std::wstring> asked;
};

class FolderSizesWithProtocol : public ::testing::Test {
protected:
    FolderSizesWithProtocol() {
        top = dir.folder(L"top");
        dir.file(L"top\\f", "1");
        dir.file(L"top\\keep\\g", "22");
        dir.file(L"top\\keep\\inner\\j", std::string(16, 'j'));
        dir.file(L"top\\skip\\h", "4444");
        dir.file(L"top\\explode\\i", "88888888");
        VxFileSystem::externalFileProtocol(&protocol);
    }
    ~FolderSizesWithProtocol() override { VxFileSystem::externalFileProtocol(nullptr); }

    std::vector<std::wstring> askedSorted() const {
        std::vector<std::wstring> all = protocol.asked;
        std::sort(all.begin(), all.end());
        return all;
    }

    TempDir dir;
    VxString top;
    RecordingProtocol protocol;
};

TEST_F(FolderSizesWithProtocol, EverySubfolderIsAskedAboutByItsAbsolutePath) {
    EXPECT_EQ(sizeOf(top), 1u + 2 + 16);
    const std::wstring base(top.view());
    EXPECT_EQ(askedSorted(),
              (std::vector<std::wstring>{base, base + L"\\explode", base + L"\\keep",
                                         base + L"\\keep\\inner", base + L"\\skip"}));

    protocol.asked.clear();
    unsigned long long relative = 0;
    {
        const vxtest::ScopedWorkingFolder in(dir.native());
        relative = sizeOf(L"top");
    }
    EXPECT_EQ(relative, 19u);
    EXPECT_EQ(askedSorted(),
              (std::vector<std::wstring>{base + L"\\explode", base + L"\\keep",
                                         base + L"\\keep\\inner", base + L"\\skip", L"top"}));
}

TEST_F(FolderSizesWithProtocol, TheTopFolderFollowsTheProtocolsAnswer) {
    // Said to exist but missing on disk: it cannot be opened.
    EXPECT_NE(errorOf([&] { sizeOf(dir / L"missing"); }), -1);
    // Said to be missing: nothing is measured, not even a file is refused.
    protocol.saysMissing = true;
    EXPECT_EQ(sizeOf(top, 3), 3u);
    EXPECT_EQ(sizeOf(top + L"\\f", 3), 3u);
    // What the protocol throws about the folder itself reaches the caller.
    protocol.saysMissing = false;
    EXPECT_THROW(sizeOf(top + L"\\explode"), std::runtime_error);
}

#if !defined(_WIN32)

// What only a POSIX file system has: names that are not text, permission bits, paths longer
// than the system takes, a limit of open descriptors.

TEST(FolderSizes, NamesThatAreNotTextAreMeasured) {
    TempDir dir;
    const VxString top = dir.folder(L"top");
    vxtest::writeNativeFile(dir.native("top/bad\xff.bin"), "123");
    vxtest::writeNativeFile(dir.native("top/back\\slash.bin"), "4567");
    vxtest::writeNativeFile(dir.native("top/sub\xfe/back\\slash"), "89");
    EXPECT_EQ(sizeOf(top), 9u);
    const VxString sub = vxtest::fromNativePath(dir.native("top/sub\xfe"));
    EXPECT_EQ(sizeOf(sub), 2u);
}

TEST(FolderSizes, AccessDenied) {
    TempDir dir;
    const VxString top = dir.folder(L"top");
    dir.file(L"top\\h.bin", std::string(11, 'h'));
    dir.file(L"top\\open\\f.bin", std::string(5, 'f'));
    dir.file(L"top\\locked\\g.bin", std::string(7, 'g'));
    dir.file(L"top\\unreadable.bin", std::string(13, 'u'));
    dir.file(L"unsearchable\\i.bin", std::string(17, 'i'));
    ::chmod(dir.native("top/locked").c_str(), 0);
    ::chmod(dir.native("top/unreadable.bin").c_str(), 0);
    ::chmod(dir.native("unsearchable").c_str(), 0444);
    const vxtest::ChildResult child = vxtest::runUnprivileged([&] {
        const std::size_t before = vxtest::openDescriptorCount();
        std::string out = std::to_string(sizeOf(top)) + ";";
        out += std::to_string(errorOf([&] {
                   unsigned long long total = 0;
                   VxFileSystem::getFolderSize(top + L"\\locked", total);
               })) +
               ";";
        out += std::to_string(sizeOf(dir / L"unsearchable")) + ";";
        out += std::to_string(vxtest::openDescriptorCount() - before);
        return out;
    });
    ASSERT_TRUE(child.completed) << child.output;
    // A locked subfolder adds nothing; a file that cannot be read still has its size; in a
    // folder that cannot be searched no entry can be measured.
    EXPECT_EQ(child.output, "29;" + std::to_string(EACCES) + ";0;0");
}

TEST(FolderSizes, DeepTreesOnASmallStackWithFewDescriptors) {
    TempDir dir;
    const vxtest::DeepChain chain(dir, 0);
    const std::size_t before = vxtest::openDescriptorCount();
    // One byte in "f" at each level, and again through the link "l".
    vxtest::runOnThread(1 << 20, [&] { EXPECT_EQ(sizeOf(chain.path), 2 * chain.levels); });
    EXPECT_EQ(vxtest::openDescriptorCount(), before);
    const vxtest::ChildResult child = vxtest::runUnprivileged([&] {
        vxtest::limitOpenDescriptors(64);
        return std::to_string(sizeOf(chain.path));
    });
    ASSERT_TRUE(child.completed) << child.output;
    EXPECT_EQ(child.output, std::to_string(2 * chain.levels));
}

TEST(FolderSizes, DeepTreesBehindLinks) {
    TempDir dir;
    // A link from top\a to a chain deeper than the walk keeps descriptors open for, and a's
    // own files; then a chain that links out to a small folder at every level.
    dir.folder(L"deep");
    vxtest::makeChain(dir.native("deep"), 100);
    dir.file(L"target\\seven", "1234567");
    const VxString top = dir.folder(L"top");
    for (int i = 0; i < 20; ++i)
        dir.file((L"top\\a\\file" + std::to_wstring(i)).c_str(), "x");
    vxtest::makeLink(dir.native("deep"), dir.native("top/a/to-deep"));
    vxtest::makeChain(dir.native("top"), 100, dir.native("target"));
    EXPECT_EQ(sizeOf(top), 20u + 100 * 2 + 100 * (1 + 1 + 7));
    vxtest::removeTree(dir.native("top"));
    vxtest::removeTree(dir.native("deep"));
}

TEST(FolderSizes, FilesThatNoPathCanNameAreNotCounted) {
    TempDir dir;
    const vxtest::DeepChain chain(dir, 5);
    EXPECT_EQ(sizeOf(chain.path), 2 * chain.reachable);
}

#endif // !defined(_WIN32)

} // namespace
