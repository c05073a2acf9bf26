// The temporary folder and its override, fresh unique folders, and the working folder.
#include "support/RecordingProtocol.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::RecordingProtocol;
using vxtest::ScopedEnvironment;
using vxtest::ScopedWorkingFolder;
using vxtest::TempDir;
namespace bfs = boost::filesystem;

std::wstring slashed(const VxString& path) {
    std::wstring text(path.view());
    std::replace(text.begin(), text.end(), L'\\', L'/');
    return text;
}

VxString asVxString(const std::wstring& value) {
    return VxString(value.c_str());
}

/// The legacy identifier form: "{" 8-4-4-4-12 upper-case hex digits "}".
bool isLegacyIdentifier(std::wstring_view name) {
    // 38 characters are 32 digits, 4 dashes and 2 braces. Checking the size first also keeps
    // front(), back() and the indexing below within the text.
    if (name.size() != 38 || name.front() != L'{' || name.back() != L'}')
        return false;
    // Indexes 1 to 36 lie between the braces. The first group fills 1 to 8, so its dash is at 9;
    // groups of four put the next ones at 14, 19 and 24, and the last twelve digits fill 25 to 36.
    for (std::size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        const wchar_t c = name[i];
        // Lower-case hex digits are refused, as is a dash in a digit's place.
        if (dash ? c != L'-' : !((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')))
            return false;
    }
    return true;
}

/// True when `out` is `parent` + "\" + a legacy identifier + "\", backslashes only.
::testing::AssertionResult isUniqueFolderOf(const std::wstring& parent, const VxString& out) {
    const std::wstring_view all = out.view();
    if (all.find(L'/') != std::wstring_view::npos)
        return ::testing::AssertionFailure() << "forward slash in " << vxtest::nativeOf(out);
    // The 40 extra characters are a backslash, the 38 of the identifier and the closing backslash,
    // so the parent "rel" needs a result of 43. The size is compared first because the indexing
    // and the substr calls after it rely on it.
    if (all.size() != parent.size() + 40 || all.substr(0, parent.size()) != parent ||
        all[parent.size()] != L'\\' || !isLegacyIdentifier(all.substr(parent.size() + 1, 38)) ||
        all.back() != L'\\')
        return ::testing::AssertionFailure()
               << vxtest::nativeOf(out) << " is not a unique folder of "
               << vxtest::nativeOf(asVxString(parent));
    return ::testing::AssertionSuccess();
}

// Counts direct children only. A folder that cannot be opened gives 0 instead of an exception, so
// a count of 0 does not prove that the folder exists; tests that care check that separately.
std::size_t entriesIn(const std::string& nativeFolder) {
    boost::system::error_code ec;
    std::size_t count = 0;
    for (bfs::directory_iterator it(nativeFolder, ec), end; !ec && it != end; it.increment(ec))
        ++count;
    return count;
}

/// Each test gets a fresh system temporary folder (TMPDIR, TMP, TEMP) and leaves
/// no override, protocol or environment change behind.
class TempAndWorking : public ::testing::Test {
protected:
    void SetUp() override {
        systemTemp = dir.folder(L"system-temp");
        useSystemTemp(dir.native("system-temp"));
    }
    // Protocol and override belong to the process, not to the fixture, and would reach the next
    // test. The registered protocol is a local of the test body, so its pointer must be dropped
    // here before any other file system call.
    void TearDown() override {
        VxFileSystem::externalFileProtocol(nullptr);
        VxFileSystem::resetTempPath();
    }
    void useSystemTemp(const std::string& nativeFolder) {
        // TMPDIR is read first on POSIX, TMP and TEMP on Windows.
        for (const char* name : {"TMPDIR", "TMP", "TEMP"})
            env.set(name, nativeFolder);
        // Boost.Filesystem also looks at TEMPDIR on POSIX, so a value inherited from the
        // surrounding environment is taken out of play.
        env.unset("TEMPDIR");
    }

    // Members are destroyed in reverse order, so the environment is put back before the folder it
    // points to goes away.
    TempDir dir;
    ScopedEnvironment env;
    VxString systemTemp;
};

// --- tempPath, setTempPath, resetTempPath ---------------------------------------------------

TEST_F(TempAndWorking, OverrideIsKeptExactlyAsGiven) {
    dir.folder(L"scratch");
    // Forward slashes and no trailing separator, as the caller wrote it.
    const VxString given = asVxString(slashed(dir / L"scratch"));
    ASSERT_TRUE(VxFileSystem::setTempPath(given));
    EXPECT_EQ(VxFileSystem::tempPath(), given);
    // setTempPath proves that it can write by creating something in the folder, and has to remove
    // it again.
    EXPECT_EQ(entriesIn(dir.native("scratch")), 0u) << "the write probe stays behind";

    // A later success replaces it; a trailing separator stays too.
    const VxString other = dir.folder(L"other") + L"\\";
    ASSERT_TRUE(VxFileSystem::setTempPath(other));
    EXPECT_EQ(VxFileSystem::tempPath(), other);

    VxFileSystem::resetTempPath();
    EXPECT_EQ(VxFileSystem::tempPath(), systemTemp + L"\\");
    // A second reset, with no override left to drop, must be harmless.
    VxFileSystem::resetTempPath();
    EXPECT_EQ(VxFileSystem::tempPath(), systemTemp + L"\\");
}

TEST_F(TempAndWorking, SetTempPathCreatesOneMissingLevel) {
    EXPECT_TRUE(VxFileSystem::setTempPath(dir / L"new"));
    EXPECT_TRUE(bfs::is_directory(dir.native("new")));
    EXPECT_EQ(VxFileSystem::tempPath(), dir / L"new");

    // Two levels are missing here and only the last one may be created. The call must fail before
    // it creates "absent", and the earlier override stays in force.
    EXPECT_FALSE(VxFileSystem::setTempPath(dir / L"absent\\deeper"));
    EXPECT_FALSE(bfs::exists(dir.native("absent")));
    EXPECT_EQ(VxFileSystem::tempPath(), dir / L"new");
}

TEST_F(TempAndWorking, RejectedPathsLeaveTheOverride) {
    const VxString file = dir.file(L"plain.txt", "x");
    // In order: no text, an existing file, a path below a file, a path with more than one missing
    // level, and a text of seven characters that starts with a NUL. The explicit length is needed
    // because a plain literal would end at that NUL.
    const VxString rejected[] = {VxString(), file, dir / L"plain.txt\\sub", dir / L"a\\b\\c",
                                 VxString(L"\0hidden", 7)};
    // The first pass has no override and the second has one, so a refusal is shown to preserve
    // both states. The empty entry must come first, because nothing in the loop resets the
    // override.
    for (const VxString& earlier : {VxString(), dir.folder(L"earlier")}) {
        if (!earlier.isEmpty()) {
            ASSERT_TRUE(VxFileSystem::setTempPath(earlier));
        }
        const VxString before = VxFileSystem::tempPath();
        for (const VxString& path : rejected) {
            SCOPED_TRACE(vxtest::nativeOf(path));
            EXPECT_FALSE(VxFileSystem::setTempPath(path));
            EXPECT_EQ(VxFileSystem::tempPath(), before);
        }
    }
    EXPECT_EQ(vxtest::readNativeFile(dir.native("plain.txt")), "x");
    EXPECT_FALSE(bfs::exists(dir.native("a")));
}

TEST_F(TempAndWorking, RelativeOverrideFollowsTheWorkingFolder) {
    ScopedWorkingFolder restore;
    // The guard above is created before this change, so it can remember the folder to go back to.
    bfs::current_path(dir.native());
    // "rel" is the single missing level below the working folder, so this call creates it there.
    ASSERT_TRUE(VxFileSystem::setTempPath(L"rel"));
    EXPECT_EQ(VxFileSystem::tempPath(), VxString(L"rel"));

    VxString out;
    ASSERT_TRUE(VxFileSystem::createTempDirectory(out, VxString()));
    // The result stays relative as well: it is "rel\{id}\" and not an absolute path.
    EXPECT_TRUE(isUniqueFolderOf(L"rel", out));
    EXPECT_EQ(entriesIn(dir.native("rel")), 1u);

    // Elsewhere the same text names another folder, which does not exist.
    bfs::current_path(dir.native("system-temp"));
    EXPECT_FALSE(VxFileSystem::isDirectory(out));
}

TEST_F(TempAndWorking, SetTempPathFollowsTheProtocol) {
    // The protocol says the missing folder exists: nothing is created, the probe fails.
    RecordingProtocol yes([](const std::wstring&) { return true; });
    VxFileSystem::externalFileProtocol(&yes);
    EXPECT_FALSE(VxFileSystem::setTempPath(dir / L"missing"));
    EXPECT_FALSE(bfs::exists(dir.native("missing")));

    // The protocol denies an existing folder: its creation fails, so the call does.
    RecordingProtocol no([](const std::wstring&) { return false; });
    VxFileSystem::externalFileProtocol(&no);
    EXPECT_FALSE(VxFileSystem::setTempPath(dir.folder(L"there")));
    // Neither refusal left an override behind, so the answer is still the system folder.
    EXPECT_EQ(VxFileSystem::tempPath(), systemTemp + L"\\");
}

// --- createUniqueSubdir ---------------------------------------------------------------------

TEST_F(TempAndWorking, UniqueSubdirsAreNewFolders) {
    dir.folder(L"parent");
    const std::wstring parent(dir.path().view());
    // The same parent in four spellings, with either kind of slash and with or without one at the
    // end. Each must give the same text in front of the identifier, with exactly one backslash
    // between them.
    for (const VxString& given : {dir / L"parent", asVxString(slashed(dir / L"parent")),
                                  dir / L"parent\\", asVxString(slashed(dir / L"parent") + L"/")}) {
        SCOPED_TRACE(vxtest::nativeOf(given));
        VxString first;
        VxString second;
        ASSERT_TRUE(VxFileSystem::createUniqueSubdir(given, first));
        ASSERT_TRUE(VxFileSystem::createUniqueSubdir(given, second));
        EXPECT_NE(first, second);
        EXPECT_TRUE(isUniqueFolderOf(parent + L"\\parent", first));
        EXPECT_TRUE(isUniqueFolderOf(parent + L"\\parent", second));
        EXPECT_TRUE(VxFileSystem::isDirectory(first));
        EXPECT_TRUE(VxFileSystem::isEmpty(second));
    }
    // Four spellings with two calls each make eight folders.
    EXPECT_EQ(entriesIn(dir.native("parent")), 8u);
}

TEST_F(TempAndWorking, UniqueSubdirFailuresKeepTheCandidate) {
    dir.file(L"plain.txt", "x");
    for (const wchar_t* parent : {L"missing", L"plain.txt"}) {
        SCOPED_TRACE(vxtest::nativeOf(parent));
        VxString out(L"untouched");
        EXPECT_FALSE(VxFileSystem::createUniqueSubdir(dir / parent, out));
        // The output is overwritten even though the call fails: it holds the candidate that could
        // not be created. createTempDirectory differs when its base cannot be made, as it then
        // leaves the output alone.
        EXPECT_TRUE(isUniqueFolderOf(std::wstring((dir / parent).view()), out));
        EXPECT_FALSE(VxFileSystem::exists(out));
    }
    // Unlike setTempPath, createUniqueSubdir does not create a missing parent.
    EXPECT_FALSE(bfs::exists(dir.native("missing")));
}

TEST_F(TempAndWorking, UniqueSubdirDrawsUntilANameIsFree) {
    const VxString parent = dir.folder(L"parent");
    int taken = 3;
    // The counter answers "exists" for 3, 2 and 1 and "free" at 0, so three names are turned down
    // and the fourth is used.
    RecordingProtocol protocol([&](const std::wstring&) { return taken-- > 0; });
    VxFileSystem::externalFileProtocol(&protocol);
    VxString out;
    EXPECT_TRUE(VxFileSystem::createUniqueSubdir(parent, out));
    ASSERT_EQ(protocol.asked.size(), 4u);
    // Four distinct texts show that a new name is drawn each time, not the same one asked again.
    EXPECT_EQ(std::set<std::wstring>(protocol.asked.begin(), protocol.asked.end()).size(), 4u);
    // The protocol is asked with the very text that is returned, closing backslash included.
    EXPECT_EQ(std::wstring(out.view()), protocol.asked.back());
    EXPECT_TRUE(isUniqueFolderOf(std::wstring(parent.view()), out));
    EXPECT_TRUE(bfs::is_directory(vxtest::nativeOf(out)));
    EXPECT_EQ(entriesIn(dir.native("parent")), 1u);
}

TEST_F(TempAndWorking, UniqueSubdirGivesUpWhenEveryNameIsTaken) {
    const VxString parent = dir.folder(L"parent");
    RecordingProtocol protocol([](const std::wstring&) { return true; });
    VxFileSystem::externalFileProtocol(&protocol);
    VxString out;
    EXPECT_FALSE(VxFileSystem::createUniqueSubdir(parent, out));
    // The search stops after 100 names, so a protocol that says yes to everything cannot keep the
    // call running forever. The last name tried is still handed back, and nothing is created.
    EXPECT_EQ(protocol.asked.size(), 100u);
    EXPECT_EQ(std::wstring(out.view()), protocol.asked.back());
    EXPECT_TRUE(isUniqueFolderOf(std::wstring(parent.view()), out));
    EXPECT_EQ(entriesIn(dir.native("parent")), 0u);

    // The protocol also vouches for the base folder "jobs", which is not on disk. The call
    // therefore gets as far as drawing names and fails there, which is why the output changes.
    VxString temp(L"untouched");
    EXPECT_FALSE(VxFileSystem::createTempDirectory(temp, L"jobs"));
    EXPECT_NE(temp, VxString(L"untouched")) << "the base exists, so the last candidate is kept";
}

TEST_F(TempAndWorking, ConcurrentUniqueSubdirsNeverShareAFolder) {
    const VxString parent = dir.folder(L"parent");
    constexpr int kThreads = 16;
    constexpr int kEach = 64;
    // One list per thread, all made before the threads start. Each thread appends only to its own
    // list, so no lock is needed.
    std::vector<std::vector<std::wstring>> made(kThreads);
    std::atomic<int> failures{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread reports in and then spins until all 16 have done so. Without this the
            // first threads could finish before the last ones start, and the calls would hardly
            // overlap.
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                VxString out;
                if (VxFileSystem::createUniqueSubdir(parent, out))
                    made[static_cast<std::size_t>(t)].emplace_back(out.view());
                else
                    ++failures;
            }
        });
    }
    // The lists are read only after every thread has been joined.
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::wstring> all;
    for (const auto& list : made)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(failures.load(), 0);
    // A folder handed to two callers would collapse into one entry of the set, leaving fewer than
    // 16 * 64 = 1024. The count on disk below must agree with it.
    EXPECT_EQ(all.size(), std::size_t{kThreads * kEach});
    EXPECT_EQ(entriesIn(dir.native("parent")), all.size());
}

// --- createTempDirectory --------------------------------------------------------------------

TEST_F(TempAndWorking, TempDirectoryBelowAName) {
    // The worked example: name jobs/42 gives <temp>\jobs\42\{id}\.
    VxString out;
    ASSERT_TRUE(VxFileSystem::createTempDirectory(out, L"jobs/42"));
    // The forward slash in the name comes back as a backslash, and both missing levels, "jobs" and
    // "42", are created on the way.
    EXPECT_TRUE(isUniqueFolderOf(std::wstring(systemTemp.view()) + L"\\jobs\\42", out));
    // tempPath() ends in a backslash here, and the result must continue that text directly,
    // without a second separator.
    EXPECT_EQ(out.view().substr(0, VxFileSystem::tempPath().length()),
              VxFileSystem::tempPath().view());
    EXPECT_TRUE(VxFileSystem::isDirectory(out));
    EXPECT_EQ(entriesIn(dir.native("system-temp/jobs/42")), 1u);

    // The base exists now: it is reused.
    VxString again;
    ASSERT_TRUE(VxFileSystem::createTempDirectory(again, L"jobs\\42"));
    EXPECT_NE(again, out);
    // The second folder lies beside the first one. The next line shows that "jobs" still holds
    // only "42", so both spellings of the name led to the same base.
    EXPECT_EQ(entriesIn(dir.native("system-temp/jobs/42")), 2u);
    EXPECT_EQ(entriesIn(dir.native("system-temp/jobs")), 1u);
}

TEST_F(TempAndWorking, TempDirectoryWithoutAName) {
    // An empty name adds no level, so the unique folder lies directly in the temporary folder.
    VxString out;
    ASSERT_TRUE(VxFileSystem::createTempDirectory(out, VxString()));
    EXPECT_TRUE(isUniqueFolderOf(std::wstring(systemTemp.view()), out));
    EXPECT_EQ(entriesIn(dir.native("system-temp")), 1u);

    // With an override written with forward slashes the result has backslashes only.
    const VxString scratch = asVxString(slashed(dir.folder(L"scratch")));
    ASSERT_TRUE(VxFileSystem::setTempPath(scratch));
    ASSERT_TRUE(VxFileSystem::createTempDirectory(out, VxString()));
    EXPECT_TRUE(isUniqueFolderOf(std::wstring((dir / L"scratch").view()), out));
    ASSERT_TRUE(VxFileSystem::createTempDirectory(out, L"a/b"));
    EXPECT_TRUE(isUniqueFolderOf(std::wstring((dir / L"scratch\\a\\b").view()), out));
}

TEST_F(TempAndWorking, TempDirectoryBaseThatCannotBeAFolder) {
    dir.file(L"system-temp\\taken", "x");
    // A plain file stands where the base, or a parent of the base, would have to be a folder.
    for (const wchar_t* name : {L"taken", L"taken/below"}) {
        SCOPED_TRACE(vxtest::nativeOf(name));
        VxString out(L"untouched");
        EXPECT_FALSE(VxFileSystem::createTempDirectory(out, name));
        // The base fails before any identifier is drawn, so there is no candidate to return and
        // the output keeps its old text.
        EXPECT_EQ(out, VxString(L"untouched"));
    }
    EXPECT_EQ(vxtest::readNativeFile(dir.native("system-temp/taken")), "x");
}

/// Every entry below the native folder `root`, as paths relative to it.
std::set<std::string> entriesBelow(const std::string& root) {
    // A sorted set makes two snapshots comparable whatever order the disk lists entries in, and
    // generic_string() gives forward slashes on every platform. The iterator is used without an
    // error code, so a listing error throws instead of giving a snapshot that is too short.
    std::set<std::string> entries;
    for (bfs::recursive_directory_iterator it(root), end; it != end; ++it)
        entries.insert(it->path().lexically_relative(root).generic_string());
    return entries;
}

TEST_F(TempAndWorking, TempDirectoryNameThatLeavesTheTemporaryFolder) {
    // The temporary folder is <dir>/a/b/temp, so each of these names would land in a folder
    // of the test's own tree, in the working folder, or in a root, were it followed.
    const VxString temp = dir.folder(L"a\\b\\temp");
    ASSERT_TRUE(VxFileSystem::setTempPath(temp));
    const ScopedWorkingFolder working(dir.native("a/b/temp"));
    // The snapshot is taken after the temporary folder, the override and the working folder are in
    // place, so any later difference comes from the calls under test.
    const std::set<std::string> before = entriesBelow(dir.native());
    // A ".." element is refused even where it would stay inside: "x/../y" would only mean "y".
    // Names with a root, a drive, a server or a device prefix are refused too. The last three
    // contain an element of dots and spaces other than a plain "."; Windows drops trailing dots
    // and spaces, so such an element may not mean what it spells.
    const wchar_t* const names[] = {
        L"..",
        L"../escape",
        L"..\\..\\escape",
        L"x/../../escape",
        L"x\\..",
        L"x/../y",
        L"x/./../y",
        L"\\escape-vx-9c2e",
        L"/escape-vx-9c2e",
        L"C:escape",
        L"C:\\escape",
        L"c:/escape",
        L"\\\\server\\share\\escape",
        L"//server/share/escape",
        L"\\\\?\\C:\\escape",
        L"\\\\.\\C:\\escape",
        L"COM1:escape",
        L"x/.../y",
        L"x/.. /y",
        L"... ",
    };
    for (const wchar_t* name : names) {
        SCOPED_TRACE(vxtest::nativeOf(name));
        VxString out(L"untouched");
        EXPECT_FALSE(VxFileSystem::createTempDirectory(out, name));
        // As with a base that cannot be made, a refused name leaves the output alone.
        EXPECT_EQ(out, VxString(L"untouched"));
    }
    EXPECT_EQ(entriesBelow(dir.native()), before);
    // On POSIX a leading slash would lead to the root of the disk, outside the tree that the
    // snapshots cover, so this place is checked by itself.
    EXPECT_FALSE(bfs::exists("/escape-vx-9c2e"));

    // Dots inside a name, a "." element and a trailing separator are fine.
    for (const wchar_t* name : {L"a..b", L"..hidden", L"x/./y", L"x/y/"}) {
        SCOPED_TRACE(vxtest::nativeOf(name));
        VxString out;
        EXPECT_TRUE(VxFileSystem::createTempDirectory(out, name));
        // This checks only the text of the result. The snapshot below checks where the folders
        // really went.
        EXPECT_EQ(out.view().substr(0, temp.length()), temp.view());
    }
    const std::set<std::string> after = entriesBelow(dir.native());
    for (const std::string& entry : after) {
        if (!before.count(entry)) {
            // rfind with position 0 tests whether the entry starts with the prefix. Each new
            // entry, the levels in between included, must lie below the temporary folder.
            EXPECT_EQ(entry.rfind("a/b/temp/", 0), 0u) << entry;
        }
    }
}

// No level of the base exists at the start, so the threads race to create the same three folders.
// A thread that finds a level already made by another must carry on and not report a failure.
TEST_F(TempAndWorking, ConcurrentTempDirectoriesShareANewBase) {
    constexpr int kThreads = 16;
    std::vector<VxString> made(kThreads);
    // The value -1 marks a thread that never stored a result. The elements are int because
    // std::vector<bool> packs its bits, and threads writing neighbouring bits would collide.
    std::vector<int> results(kThreads, -1);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            const auto i = static_cast<std::size_t>(t);
            results[i] = VxFileSystem::createTempDirectory(made[i], L"shared/deep/base") ? 1 : 0;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::wstring> distinct;
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(results[i], 1) << "thread " << i;
        distinct.emplace(made[i].view());
    }
    EXPECT_EQ(distinct.size(), std::size_t{kThreads});
    // One base folder holds all 16 results, so the race neither lost a folder nor split the base.
    EXPECT_EQ(entriesIn(dir.native("system-temp/shared/deep/base")), std::size_t{kThreads});
}

// --- currentPath ----------------------------------------------------------------------------

TEST_F(TempAndWorking, WorkingFolderInPreferredForm) {
    ScopedWorkingFolder restore;
    const VxString before = VxFileSystem::currentPath();
    EXPECT_EQ(before, vxtest::fromNativePath(bfs::current_path().string()));
    EXPECT_EQ(before.view().find(L'/'), std::wstring_view::npos);

    const VxString sub = dir.folder(L"sub dir");
    // The system reports the working folder with links resolved. The test folder may itself be
    // reached through a link, so the expected text is built from the canonical path and not from
    // sub.
    const VxString real = vxtest::fromNativePath(bfs::canonical(dir.native("sub dir")).string());
    ASSERT_TRUE(VxFileSystem::currentPath(asVxString(slashed(sub))));
    EXPECT_EQ(VxFileSystem::currentPath(), real);
    EXPECT_NE(VxFileSystem::currentPath().view().back(), L'\\') << "nothing is appended";

    dir.folder(L"sub dir\\inner");
    // A relative path is taken from the current working folder, so "inner" goes one level down and
    // ".." comes back up.
    ASSERT_TRUE(VxFileSystem::currentPath(L"inner"));
    EXPECT_EQ(VxFileSystem::currentPath(), real + L"\\inner");
    ASSERT_TRUE(VxFileSystem::currentPath(L".."));
    EXPECT_EQ(VxFileSystem::currentPath(), real);
}

TEST_F(TempAndWorking, WorkingFolderStaysOnFailure) {
    ScopedWorkingFolder restore;
    ASSERT_TRUE(VxFileSystem::currentPath(dir.path()));
    const VxString before = VxFileSystem::currentPath();
    dir.file(L"plain.txt", "x");
    // Both absolute and relative paths fail here: no text, a missing folder, a file, a missing
    // relative name and a text starting with a NUL. The working folder is compared after each one,
    // so a partial change would show at once.
    for (const VxString& path : {VxString(), dir / L"missing", dir / L"plain.txt",
                                 VxString(L"missing"), VxString(L"\0hidden", 7)}) {
        SCOPED_TRACE(vxtest::nativeOf(path));
        EXPECT_FALSE(VxFileSystem::currentPath(path));
        EXPECT_EQ(VxFileSystem::currentPath(), before);
    }
}

#if !defined(_WIN32)

// --- POSIX: the system temporary folder as Boost.Filesystem finds it (TMPDIR first), access
// rights of an unprivileged user, and a working folder removed under the process ---------

TEST_F(TempAndWorking, SystemFolderGetsOneMoreBackslash) {
    const VxString expected = systemTemp + L"\\";
    EXPECT_EQ(VxFileSystem::tempPath(), expected);
    // Asking again gives the same text, so the backslash is added to each answer and does not pile
    // up in stored state.
    EXPECT_EQ(VxFileSystem::tempPath(), expected);
    EXPECT_EQ(VxFileSystem::tempPath().view().find(L'/'), std::wstring_view::npos);

    // A folder given with a trailing separator gets a second one.
    useSystemTemp(dir.native("system-temp/"));
    EXPECT_EQ(VxFileSystem::tempPath(), systemTemp + L"\\\\");
}

TEST_F(TempAndWorking, UnknownSystemFolderGivesOneBackslash) {
    dir.file(L"plain.txt", "x");
    // An empty value, a missing folder and a plain file are all unusable. useSystemTemp gives the
    // same value to every variable it sets, so no other one can supply a usable folder.
    for (const std::string& bad : {std::string(), dir.native("missing"), dir.native("plain.txt")}) {
        SCOPED_TRACE("TMPDIR=" + bad);
        useSystemTemp(bad);
        EXPECT_EQ(VxFileSystem::tempPath(), VxString(L"\\"));

        VxString out(L"untouched");
        // The lone backslash is a sign that no folder is known, not a place to work in:
        // createTempDirectory refuses instead of creating something in the root.
        EXPECT_FALSE(VxFileSystem::createTempDirectory(out, VxString()));
        EXPECT_FALSE(VxFileSystem::createTempDirectory(out, L"jobs"));
        EXPECT_EQ(out, VxString(L"untouched"));
    }
}

TEST_F(TempAndWorking, SetTempPathWithoutWriteAccess) {
    const VxString readOnly = dir.folder(L"read-only");
    ::chmod(dir.native("read-only").c_str(), 0555);
    const VxString open = dir.folder(L"open");
    ::chmod(dir.native("open").c_str(), 0777);

    // File modes do not stop a privileged user, so the attempts run in an unprivileged child. It
    // reports one digit for each attempt, in order, and then whether the temporary folder is
    // unchanged.
    const vxtest::ChildResult result = vxtest::runUnprivileged([&] {
        std::string report;
        // An existing folder without write access.
        report += VxFileSystem::setTempPath(readOnly) ? "1" : "0";
        // A missing level below it.
        report += VxFileSystem::setTempPath(readOnly + L"\\sub") ? "1" : "0";
        // A level that is created, but without write access for its creator.
        ::umask(0277);
        // With the umask 0277, a folder requested with mode 0777 gets 0777 & ~0277 = 0500.
        // Creating it in the open folder succeeds, but its own creator cannot write the probe into
        // it.
        report += VxFileSystem::setTempPath(open + L"\\locked") ? "1" : "0";
        report += VxFileSystem::tempPath() == systemTemp + L"\\" ? " unchanged" : " changed";
        return report;
    });
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "000 unchanged");
    EXPECT_FALSE(bfs::exists(dir.native("read-only/sub")));
    // The created folder stays when the probe then fails.
    EXPECT_TRUE(bfs::is_directory(dir.native("open/locked")));
    EXPECT_EQ(entriesIn(dir.native("open/locked")), 0u);
}

TEST_F(TempAndWorking, UniqueSubdirWithoutWriteAccess) {
    const VxString readOnly = dir.folder(L"read-only");
    ::chmod(dir.native("read-only").c_str(), 0555);
    const vxtest::ChildResult result = vxtest::runUnprivileged([&] {
        VxString out;
        const bool created = VxFileSystem::createUniqueSubdir(readOnly, out);
        return std::string(created ? "created " : "refused ") + vxtest::nativeOf(out);
    });
    ASSERT_TRUE(result.completed) << result.output;
    // The identifier differs on each run, so only the start of the report is compared, up to the
    // opening brace. The parent and the brace show that the failed call still returned its
    // candidate.
    EXPECT_EQ(result.output.rfind("refused " + dir.native("read-only") + "/{", 0), 0u)
        << result.output;
    EXPECT_EQ(entriesIn(dir.native("read-only")), 0u);
}

TEST_F(TempAndWorking, TempDirectoryWithoutWriteAccess) {
    ::chmod(dir.native("system-temp").c_str(), 0555);
    // The base "jobs" cannot be created in a read-only folder, so the call ends before a name is
    // drawn and the output must come back untouched.
    const vxtest::ChildResult result = vxtest::runUnprivileged([] {
        VxString out(L"untouched");
        std::string report = VxFileSystem::createTempDirectory(out, L"jobs") ? "1 " : "0 ";
        return report + vxtest::nativeOf(out);
    });
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "0 untouched");
    EXPECT_FALSE(bfs::exists(dir.native("system-temp/jobs")));
}

TEST_F(TempAndWorking, WorkingFolderThatCannotBeEntered) {
    ScopedWorkingFolder restore;
    ASSERT_TRUE(VxFileSystem::currentPath(dir.path()));
    const VxString before = VxFileSystem::currentPath();
    const VxString closed = dir.folder(L"closed");
    ::chmod(dir.native("closed").c_str(), 0600);
    // Entering a folder needs the execute bit, which the mode 0600 leaves out although the owner
    // may read and write. The child checks its own working folder after the refusal, because that
    // is the one that could have moved.
    const vxtest::ChildResult result = vxtest::runUnprivileged([&] {
        const bool changed = VxFileSystem::currentPath(closed);
        return std::string(changed ? "changed " : "refused ") +
               (VxFileSystem::currentPath() == before ? "same" : "moved");
    });
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "refused same");
}

TEST_F(TempAndWorking, RemovedWorkingFolder) {
    ScopedWorkingFolder restore;
    const VxString gone = dir.folder(L"gone");
    ASSERT_TRUE(VxFileSystem::currentPath(gone));
    // This creates "rel" inside the working folder, so it disappears together with "gone" on the
    // next line while the override text remains.
    ASSERT_TRUE(VxFileSystem::setTempPath(L"rel"));
    bfs::remove_all(dir.native("gone"));

    // What the dependency reports for a working folder it cannot read.
    boost::system::error_code ec;
    // The overload with an error code is needed because the folder is gone and the other one would
    // throw. Whatever path it gives is the expected answer.
    const bfs::path reported = bfs::current_path(ec);
    EXPECT_EQ(VxFileSystem::currentPath(), vxtest::fromNativePath(reported.string()));

    // Relative paths lead nowhere; the override stays and is still relative.
    EXPECT_FALSE(VxFileSystem::currentPath(L"child"));
    EXPECT_FALSE(VxFileSystem::setTempPath(L"other"));
    EXPECT_EQ(VxFileSystem::tempPath(), VxString(L"rel"));
    VxString out(L"untouched");
    EXPECT_FALSE(VxFileSystem::createTempDirectory(out, L"jobs"));
    // The output has to be checked before the next call, since createUniqueSubdir writes its
    // candidate even when it fails.
    EXPECT_EQ(out, VxString(L"untouched"));
    EXPECT_FALSE(VxFileSystem::createUniqueSubdir(L"rel", out));

    // An absolute path brings the process back.
    ASSERT_TRUE(VxFileSystem::currentPath(dir.path()));
    EXPECT_EQ(VxFileSystem::currentPath(),
              vxtest::fromNativePath(bfs::canonical(dir.native()).string()));
    // None of the calls made in between may have brought the removed folder back.
    EXPECT_FALSE(bfs::exists(dir.native("gone")));
}

#endif

} // namespace
