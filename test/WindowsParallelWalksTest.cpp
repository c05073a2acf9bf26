// The size walk, the tree copy and the recursive listing on Windows with their workers: real
// trees large enough that workers start, the same results as the walk on the calling thread
// alone (the listing's in its order), and failures deep in the tree (a folder held open without
// sharing, a destination entry in the way) told one at a time, making the copy's result false,
// or ending the whole call (the listing with the serial walk's exception).
#if defined(_WIN32)

#include "internal/Diagnostics.h"
#include "internal/Facade.h"
#include "internal/NativePath.h"
#include "internal/TreeWalk.h"

#include "support/ChangeSupport.h"
#include "support/RecordingProtocol.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"
#include <VxFileSystem.h>

#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/// Threads started in this process so far. The program's TLS callback below is told of every
/// new thread (DLL_THREAD_ATTACH) before the thread runs, so a count taken before and after a
/// call says whether the call started any.
std::atomic<unsigned> g_threadsStarted{0};

void NTAPI countStartedThread(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH)
        g_threadsStarted.fetch_add(1);
}

} // namespace

// The MinGW-w64 run-time's TLS directory calls every callback placed in the sections from
// .CRT$XLA to .CRT$XLZ.
extern "C" __attribute__((section(".CRT$XLF"), used))
const PIMAGE_TLS_CALLBACK vxCountStartedThread = countStartedThread;

namespace {

namespace detail = Tavrin::Voxmere::Foundation::detail;
namespace treewalk = detail::treewalk;
namespace bfs = boost::filesystem;
using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;

/// The walks on as many threads as the machine allows.
const Tavrin::Voxmere::Foundation::VxTreeOptions kParallel = vxtest::withThreads(0);

/// Ends the test program, failing, when the test has not finished after `seconds` (a walk
/// whose workers wait on each other for ever).
class Watchdog {
public:
    explicit Watchdog(unsigned seconds)
        : m_thread([this, seconds] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(seconds),
                                   [this] { return m_over; })) {
                  std::fprintf(stderr, "watchdog: the walk did not end within %u s\n", seconds);
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    std::thread m_thread;
};

/// A random tree of `folders` folders below `top` (relative to `dir`), each with up to five
/// files of random sizes. Returns the bytes the files hold; `made` gets the folders' relative
/// texts, the top's first.
unsigned long long makeRandomTree(const TempDir& dir, const std::wstring& top, unsigned seed,
                                  int folders, std::vector<std::wstring>& made) {
    std::mt19937 random(seed);
    made.assign(1, top);
    dir.folder(top.c_str());
    unsigned long long bytes = 0;
    for (int i = 0; i < folders; ++i) {
        const std::wstring folder = made[random() % made.size()] + L"\\d" + std::to_wstring(i);
        dir.folder(folder.c_str());
        made.push_back(folder);
        const auto files = static_cast<unsigned>(random() % 6);
        for (unsigned f = 0; f < files; ++f) {
            const std::size_t size = random() % 3000;
            dir.file((folder + L"\\f" + std::to_wstring(f)).c_str(), std::string(size, 'x'));
            bytes += size;
        }
    }
    return bytes;
}

/// The walk on the calling thread alone: with a file protocol installed, whose answer lets
/// every subfolder in, the walk asks it about each subfolder from the caller's thread only.
unsigned long long serialTotal(const VxString& folder) {
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    vxtest::RecordingProtocol protocol([&](const std::wstring&) {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        return true;
    });
    VxFileSystem::externalFileProtocol(&protocol);
    unsigned long long total = 0;
    try {
        VxFileSystem::getFolderSize(folder, total, kParallel);
    } catch (...) {
        VxFileSystem::externalFileProtocol(nullptr);
        throw;
    }
    VxFileSystem::externalFileProtocol(nullptr);
    EXPECT_FALSE(elsewhere);
    EXPECT_FALSE(protocol.asked.empty());
    return total;
}

/// Holds a folder open without sharing it: no enumeration of it can begin meanwhile.
class HeldFolder {
public:
    explicit HeldFolder(const VxString& folder)
        : m_handle(::CreateFileW(detail::toNativeString(std::wstring(folder.view())).c_str(),
                                 GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~HeldFolder() {
        if (held())
            ::CloseHandle(m_handle);
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    bool held() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

/// Records failures (the walk tells them one at a time, from any thread), and whether two of them
/// were ever told at the same time.
class Recording : public treewalk::MeasureVisitor {
public:
    void failure(std::wstring_view path, const std::error_code& code) override {
        if (m_inside.fetch_add(1) != 0)
            overlapped = true;
        std::this_thread::yield(); // widens the window in which a second report would overlap
        failures.insert(std::wstring(path) + L" " + std::to_wstring(code.value()));
        m_inside.fetch_sub(1);
    }
    std::set<std::wstring> failures;
    std::atomic<bool> overlapped{false};

private:
    std::atomic<int> m_inside{0};
};

/// Throws at the first failure it is told about.
class Throwing : public treewalk::MeasureVisitor {
public:
    void failure(std::wstring_view path, const std::error_code& code) override {
        throw bfs::filesystem_error(
            "stop", bfs::path(std::wstring(path)),
            boost::system::error_code(code.value(), boost::system::system_category()));
    }
};

TEST(WindowsParallelSizes, EqualTheSerialWalkOnRandomTrees) {
    const Watchdog watchdog(300);
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        std::vector<std::wstring> made;
        const unsigned long long expected = makeRandomTree(dir, L"top", seed, 400, made);
        // A deep chain as well: one worker's descent far below the others.
        std::wstring deep = L"top";
        for (int level = 0; level < 60; ++level)
            deep += L"\\z";
        dir.file((deep + L"\\f").c_str(), std::string(77, 'z'));
        const VxString top = dir / L"top";
        for (int round = 0; round < 3; ++round) {
            unsigned long long total = 0;
            VxFileSystem::getFolderSize(top, total, kParallel);
            EXPECT_EQ(total, expected + 77);
        }
        EXPECT_EQ(serialTotal(top), expected + 77);
        // Counters are added to, the parallel walk's included.
        unsigned long long total = 5;
        VxFileSystem::getFolderSize(top, total, kParallel);
        EXPECT_EQ(total, expected + 82);
    }
}

TEST(WindowsParallelSizes, FailuresAreToldOneAtATimeAndTheRestIsMeasured) {
    const Watchdog watchdog(300);
    TempDir dir;
    std::vector<std::wstring> made;
    makeRandomTree(dir, L"top", 5, 400, made);
    // Held folders: their contents (and their subfolders') are not measured, and a held
    // folder below another one is never reached.
    std::vector<std::unique_ptr<HeldFolder>> held;
    std::vector<std::wstring> heldNames;
    std::set<std::wstring> expectedFailures;
    const std::wstring base(dir.path().view());
    for (std::size_t at = 10; at < made.size(); at += 37) {
        held.push_back(std::make_unique<HeldFolder>(dir / made[at].c_str()));
        ASSERT_TRUE(held.back()->held()) << ::GetLastError();
        heldNames.push_back(made[at]);
    }
    for (const std::wstring& name : heldNames) {
        bool below = false;
        for (const std::wstring& other : heldNames)
            below = below || name.compare(0, other.size() + 1, other + L"\\") == 0;
        if (!below)
            expectedFailures.insert(base + L"\\" + name + L" " +
                                    std::to_wstring(ERROR_SHARING_VIOLATION));
    }
    ASSERT_GE(expectedFailures.size(), 5u);
    const VxString top = dir / L"top";
    const unsigned long long serial = serialTotal(top);
    for (int round = 0; round < 5; ++round) {
        Recording recording;
        unsigned long long total = 0;
        detail::getFolderSizeReporting(top, total, recording);
        EXPECT_EQ(total, serial);
        EXPECT_EQ(recording.failures, expectedFailures);
        EXPECT_FALSE(recording.overlapped);
    }
}

TEST(WindowsParallelSizes, FailuresAreNamedInTheCallersWords) {
    const Watchdog watchdog(120);
    TempDir dir;
    dir.file(L"top\\sub\\held\\x", "x");
    dir.file(L"top\\f", "12");
    const HeldFolder held(dir / L"top\\sub\\held");
    ASSERT_TRUE(held.held()) << ::GetLastError();
    const std::wstring base(dir.path().view());
    const vxtest::ScopedWorkingFolder in;
    ASSERT_TRUE(::SetCurrentDirectoryW(base.c_str())) << ::GetLastError();
    // The folder as given, then "\\" unless it ends in a separator or ":", then the names.
    const struct {
        std::wstring given;
        std::wstring failed;
    } cases[] = {
        {L"top", L"top\\sub\\held"},
        {L"top\\", L"top\\sub\\held"},
        {L"top/", L"top/sub\\held"},
        {L".\\top", L".\\top\\sub\\held"},
        {L"top/sub/..", L"top/sub/..\\sub\\held"},
        {base + L"/top/", base + L"/top/sub\\held"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<const char*>(VxString(c.given.c_str())));
        for (const unsigned threads : {1u, 0u}) {
            Recording recording;
            unsigned long long total = 0;
            detail::getFolderSizeReporting(VxString(c.given.c_str()), total, recording, threads);
            EXPECT_EQ(total, 2u);
            EXPECT_EQ(recording.failures,
                      (std::set<std::wstring>{c.failed + L" " +
                                              std::to_wstring(ERROR_SHARING_VIOLATION)}));
        }
    }
}

TEST(WindowsParallelSizes, AnExceptionDeepInOneWorkerReachesTheCaller) {
    const Watchdog watchdog(300);
    TempDir dir;
    std::vector<std::wstring> made;
    makeRandomTree(dir, L"top", 7, 300, made);
    std::wstring deep = L"top";
    for (int level = 0; level < 12; ++level)
        deep += L"\\z";
    dir.folder((deep + L"\\locked").c_str());
    const VxString top = dir / L"top";
    const unsigned long long whole = serialTotal(top);
    DWORD handlesBefore = 0;
    ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &handlesBefore));
    {
        const HeldFolder locked(dir / (deep + L"\\locked").c_str());
        ASSERT_TRUE(locked.held()) << ::GetLastError();
        for (int round = 0; round < 5; ++round) {
            Throwing visitor;
            unsigned long long total = 0;
            try {
                detail::getFolderSizeReporting(top, total, visitor);
                ADD_FAILURE() << "nothing thrown";
            } catch (const bfs::filesystem_error& error) {
                EXPECT_EQ(error.code().value(), ERROR_SHARING_VIOLATION);
                EXPECT_EQ(error.path1().wstring(),
                          std::wstring(dir.path().view()) + L"\\" + deep + L"\\locked");
            }
            EXPECT_LE(total, whole);
        }
    }
    // Every worker was joined and every enumeration closed.
    DWORD handlesAfter = 0;
    ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &handlesAfter));
    EXPECT_EQ(handlesAfter, handlesBefore);
    unsigned long long total = 0;
    VxFileSystem::getFolderSize(top, total, kParallel);
    EXPECT_EQ(total, whole);
}

// --- The tree copy ---------------------------------------------------------------------------

using Tree = std::map<std::string, std::string>;

/// A random tree of `folders` folders below `top` (relative to `dir`), each with up to five
/// files of random bytes, and a chain of 40 folders below the top. `files` gets the files'
/// relative texts.
void makeCopySource(const TempDir& dir, const std::wstring& top, unsigned seed, int folders,
                    std::vector<std::wstring>& files) {
    std::mt19937 random(seed);
    std::vector<std::wstring> made(1, top);
    dir.folder(top.c_str());
    files.clear();
    for (int i = 0; i < folders; ++i) {
        const std::wstring folder = made[random() % made.size()] + L"\\d" + std::to_wstring(i);
        dir.folder(folder.c_str());
        made.push_back(folder);
        const auto count = static_cast<unsigned>(random() % 6);
        for (unsigned f = 0; f < count; ++f) {
            std::string content(random() % 3000, '\0');
            for (char& c : content)
                c = static_cast<char>(random());
            files.push_back(folder + L"\\f" + std::to_wstring(f));
            dir.file(files.back().c_str(), content);
        }
    }
    std::wstring deep = top;
    for (int level = 0; level < 40; ++level)
        deep += L"\\z";
    files.push_back(deep + L"\\bottom");
    dir.file(files.back().c_str(), "the bottom");
}

/// `relative` (below `top`, "\" separated) as treeOf() names it.
std::string treeKey(const std::wstring& relative, const std::wstring& top) {
    std::string key;
    for (wchar_t c : relative.substr(top.size() + 1))
        key += c == L'\\' ? '/' : static_cast<char>(c);
    return key;
}

/// The copy on the calling thread alone: with a file protocol installed it starts no thread.
bool serialCopy(const VxString& from, const VxString& to, bool overwrite) {
    vxtest::RecordingProtocol protocol([](const std::wstring&) { return true; });
    VxFileSystem::externalFileProtocol(&protocol);
    struct Uninstall {
        ~Uninstall() { VxFileSystem::externalFileProtocol(nullptr); }
    } uninstall;
    const unsigned before = g_threadsStarted.load();
    const bool copied = VxFileSystem::copyFolderRecursively(from, to, overwrite, kParallel);
    EXPECT_EQ(g_threadsStarted.load(), before) << "the serial copy started a thread";
    return copied;
}

/// What copyFolderRecursively threw: the path it names and the error, or "(none)".
std::wstring thrownBy(const std::function<void()>& body) {
    try {
        body();
    } catch (const bfs::filesystem_error& error) {
        return error.path1().wstring() + L" " + std::to_wstring(error.code().value());
    }
    return L"(none)";
}

DWORD handleCount() {
    DWORD count = 0;
    EXPECT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &count));
    return count;
}

TEST(WindowsParallelCopy, ThreadsStartedAreCounted) {
    // The count the other tests rely on sees a thread start.
    const unsigned before = g_threadsStarted.load();
    std::thread([] {}).join();
    EXPECT_GE(g_threadsStarted.load() - before, 1u);
}

TEST(WindowsTreeThreads, TheCallsWithoutOptionsStartNoThread) {
    // Each tree operation on a tree large enough for workers: without options no thread
    // starts and the result is that of threads 0, which does start some.
    const Watchdog watchdog(300);
    TempDir dir;
    std::vector<std::wstring> made;
    makeRandomTree(dir, L"top", 7, 600, made);
    const VxString top = dir / L"top";
    using Run = std::function<std::string(const Tavrin::Voxmere::Foundation::VxTreeOptions*)>;
    const std::vector<std::pair<const char*, Run>> calls = {
        {"getFolderSize",
         [&top](const Tavrin::Voxmere::Foundation::VxTreeOptions* options) {
             unsigned long long total = 0;
             if (options)
                 VxFileSystem::getFolderSize(top, total, *options);
             else
                 VxFileSystem::getFolderSize(top, total);
             return std::to_string(total);
         }},
        {"list",
         [&top](const Tavrin::Voxmere::Foundation::VxTreeOptions* options) {
             const VxBuffer<VxString> listed =
                 options ? VxFileSystem::list(top, true, *options) : VxFileSystem::list(top, true);
             std::string out;
             for (const VxString& entry : listed)
                 out += std::string(static_cast<const char*>(entry)) + "\n";
             return out;
         }},
        {"copyFolderRecursively",
         [&dir, &top](const Tavrin::Voxmere::Foundation::VxTreeOptions* options) {
             const VxString to = dir / L"copy";
             const bool copied = options
                                     ? VxFileSystem::copyFolderRecursively(top, to, false, *options)
                                     : VxFileSystem::copyFolderRecursively(top, to, false);
             const std::string out =
                 std::string(copied ? "1 " : "0 ") +
                 std::to_string(vxtest::sorted(VxFileSystem::list(to, true)).size());
             VxFileSystem::removeAll(to);
             return out;
         }},
    };
    for (const auto& [name, run] : calls) {
        SCOPED_TRACE(name);
        // The system may start a service thread of its own on the first use of a file API
        // (Wine does): one call first, so that only the library's threads are counted.
        run(nullptr);
        const unsigned before = g_threadsStarted.load();
        const std::string alone = run(nullptr);
        EXPECT_EQ(g_threadsStarted.load(), before) << "a thread started";
        const unsigned parallelBefore = g_threadsStarted.load();
        EXPECT_EQ(run(&kParallel), alone);
        if (std::thread::hardware_concurrency() > 1) {
            EXPECT_GT(g_threadsStarted.load(), parallelBefore) << "no worker started";
        }
    }
}

TEST(WindowsParallelCopy, CopiesEqualTheSourceAndTheSerialCopy) {
    const Watchdog watchdog(300);
    for (unsigned seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        std::vector<std::wstring> files;
        makeCopySource(dir, L"src", seed, 300, files);
        const Tree source = vxtest::treeOf(dir.native("src"));
        const DWORD handlesBefore = handleCount();
        const unsigned threadsBefore = g_threadsStarted.load();
        EXPECT_TRUE(
            VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", false, kParallel));
        if (std::thread::hardware_concurrency() > 1) {
            EXPECT_GT(g_threadsStarted.load(), threadsBefore) << "no worker started";
        }
        EXPECT_EQ(vxtest::treeOf(dir.native("dst")), source);
        // Every worker was joined and every enumeration and file closed.
        EXPECT_EQ(handleCount(), handlesBefore);

        EXPECT_TRUE(serialCopy(dir / L"src", dir / L"serial", false));
        EXPECT_EQ(vxtest::treeOf(dir.native("serial")), source);

        // Into the full copy again: nothing to do without overwrite, every file replaced with.
        EXPECT_TRUE(
            VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", false, kParallel));
        EXPECT_TRUE(
            VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", true, kParallel));
        EXPECT_EQ(vxtest::treeOf(dir.native("dst")), source);
        EXPECT_EQ(vxtest::treeOf(dir.native("src")), source);
    }
}

TEST(WindowsParallelCopy, AFolderWithoutBranchesStartsNoThread) {
    TempDir dir;
    for (int f = 0; f < 20; ++f)
        dir.file((L"src\\f" + std::to_wstring(f)).c_str(),
                 std::string(static_cast<std::size_t>(f) * 10, 'a'));
    std::wstring chain = L"src";
    for (int level = 0; level < 6; ++level) {
        chain += L"\\c";
        dir.file((chain + L"\\file").c_str(), "in the chain");
    }
    const unsigned before = g_threadsStarted.load();
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", false, kParallel));
    EXPECT_EQ(g_threadsStarted.load(), before);
    EXPECT_EQ(vxtest::treeOf(dir.native("dst")), vxtest::treeOf(dir.native("src")));
}

TEST(WindowsParallelCopy, FilesThatCannotBeWrittenMakeItFalseAndTheRestIsCopied) {
    // Folders in the destination where files of the source go: with overwrite, those files
    // cannot be copied; everything else is.
    const Watchdog watchdog(300);
    TempDir dir;
    std::vector<std::wstring> files;
    makeCopySource(dir, L"src", 21, 300, files);
    const Tree source = vxtest::treeOf(dir.native("src"));
    std::vector<std::wstring> blocked;
    for (std::size_t at = 7; at < files.size(); at += 97)
        blocked.push_back(files[at]);
    blocked.push_back(files.back()); // the bottom of the chain
    ASSERT_GE(blocked.size(), 4u);
    Tree expected = source;
    for (const std::wstring& file : blocked)
        expected[treeKey(file, L"src")] = "dir";

    const auto prepare = [&](const std::wstring& target) {
        for (const std::wstring& file : blocked)
            dir.folder((target + file.substr(3)).c_str());
    };
    prepare(L"serial");
    detail::clearFailure();
    EXPECT_FALSE(serialCopy(dir / L"src", dir / L"serial", true));
    const detail::Failure serial = detail::lastFailure();
    EXPECT_EQ(serial.code.value(), ERROR_ACCESS_DENIED);
    // The file that could not be written: the destination's, where a folder is in the way.
    const std::wstring serialTop = std::wstring(dir.path().view()) + L"\\serial\\";
    ASSERT_EQ(serial.path.rfind(serialTop, 0), 0u);
    EXPECT_EQ(vxtest::treeOf(dir.native("serial")), expected);

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::wstring target = L"dst" + std::to_wstring(round);
        prepare(target);
        detail::clearFailure();
        EXPECT_FALSE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / target.c_str(), true,
                                                         kParallel));
        // The caller's thread is told of the same file as by the serial copy: the first one
        // in the walk's order, whichever worker met it.
        EXPECT_EQ(detail::lastFailure().path, std::wstring(dir.path().view()) + L"\\" + target +
                                                  serial.path.substr(serialTop.size() - 1));
        EXPECT_EQ(detail::lastFailure().code, serial.code);
        EXPECT_EQ(vxtest::treeOf(dir.native(treeKey(L"x\\" + target, L"x"))), expected);
    }
}

TEST(WindowsParallelCopy, ADestinationFolderThatCannotBeMadeThrowsFromAWorker) {
    // A file in the destination where a folder deep in the source goes, and below that folder
    // a subfolder, which cannot be created: the exception names it, in the caller's text.
    const Watchdog watchdog(300);
    TempDir dir;
    std::vector<std::wstring> files;
    makeCopySource(dir, L"src", 31, 300, files);
    std::wstring deep = L"\\y";
    for (int level = 0; level < 12; ++level)
        deep += L"\\y";
    dir.file((L"src" + deep + L"\\block\\file").c_str(), "a file");
    dir.file((L"src" + deep + L"\\block\\inner\\file").c_str(), "deeper");
    const Tree source = vxtest::treeOf(dir.native("src"));

    dir.file((L"serial" + deep + L"\\block").c_str(), "in the way");
    const std::wstring serialError =
        thrownBy([&] { serialCopy(dir / L"src", dir / L"serial", false); });
    EXPECT_EQ(serialError.rfind(
                  std::wstring(dir.path().view()) + L"\\serial" + deep + L"\\block\\inner ", 0),
              0u)
        << serialError;

    dir.file((L"dst" + deep + L"\\block").c_str(), "in the way");
    const DWORD handlesBefore = handleCount();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        detail::clearFailure();
        const std::wstring error = thrownBy([&] {
            VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", false, kParallel);
        });
        // The same error as the serial copy's, for the destination's path.
        std::wstring expected = serialError;
        expected.replace(dir.path().view().size() + 1, 6, L"dst");
        EXPECT_EQ(error, expected);
        EXPECT_EQ(detail::lastFailure().path + L" " +
                      std::to_wstring(detail::lastFailure().code.value()),
                  error);
    }
    // Every worker was joined and every enumeration closed.
    EXPECT_EQ(handleCount(), handlesBefore);

    // Out of the way, the whole tree is copied.
    ASSERT_TRUE(VxFileSystem::remove(dir / (L"dst" + deep + L"\\block").c_str()));
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", false, kParallel));
    EXPECT_EQ(vxtest::treeOf(dir.native("dst")), source);
}

TEST(WindowsParallelCopy, ADestinationInsideTheSourceIsLeftOut) {
    const Watchdog watchdog(300);
    TempDir dir;
    std::vector<std::wstring> files;
    makeCopySource(dir, L"src", 41, 300, files);
    const Tree source = vxtest::treeOf(dir.native("src"));
    // Inside a folder that holds files, somewhere in the middle of the tree.
    const std::wstring holder =
        files[files.size() / 2].substr(0, files[files.size() / 2].rfind(L'\\'));
    const std::wstring out = holder + L"\\out";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(
            VxFileSystem::copyFolderRecursively(dir / L"src", dir / out.c_str(), false, kParallel));
        EXPECT_EQ(vxtest::treeOf(dir.native(treeKey(L"x\\" + out, L"x"))), source);
        ASSERT_TRUE(VxFileSystem::removeAll(dir / out.c_str()));
    }
}

// --- The recursive listing -------------------------------------------------------------------

using Texts = std::vector<std::wstring>;

/// Records what the streaming walk (always on the calling thread) finds, in its order.
class Streamed : public treewalk::WalkVisitor {
public:
    bool entry(const treewalk::WalkEntry& entry) override {
        entries.emplace_back(entry.path);
        return true;
    }
    bool failure(std::wstring_view path, const std::error_code& code) override {
        failures.push_back(std::wstring(path) + L" " + std::to_wstring(code.value()));
        return true;
    }
    Texts entries;
    Texts failures;
};

Texts streamed(const VxString& folder, bfs::file_type filter, bool fullPaths) {
    Streamed visitor;
    treewalk::walkFolder(folder.view(), {filter, true, fullPaths}, visitor);
    return visitor.entries;
}

/// Every recursive listing of `top`, in order, each kind after a line of its own.
Texts recursiveListings(const VxString& top) {
    Texts out;
    const auto add = [&out](const wchar_t* kind, const VxBuffer<VxString>& listed) {
        out.emplace_back(kind);
        const Texts entries = vxtest::texts(listed);
        out.insert(out.end(), entries.begin(), entries.end());
    };
    add(L"-- list", VxFileSystem::list(top, true, kParallel));
    add(L"-- files", VxFileSystem::listFiles(top, true, kParallel));
    add(L"-- folders", VxFileSystem::listDirectories(top, true, kParallel));
    add(L"-- names", VxFileSystem::listFilenames(top, true, kParallel));
    return out;
}

/// The processors this process may run on.
unsigned allowedProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        return 1;
    unsigned count = 0;
    for (; process != 0; process &= process - 1)
        ++count;
    return count;
}

/// Allows the process one processor only while it lives: then the walks use the calling
/// thread alone.
class OneProcessor {
public:
    OneProcessor() {
        DWORD_PTR system = 0;
        if (::GetProcessAffinityMask(::GetCurrentProcess(), &m_saved, &system) && m_saved != 0)
            m_set = ::SetProcessAffinityMask(::GetCurrentProcess(), m_saved & (~m_saved + 1)) != 0;
    }
    ~OneProcessor() {
        if (m_set)
            ::SetProcessAffinityMask(::GetCurrentProcess(), m_saved);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;
    bool set() const { return m_set && allowedProcessors() == 1; }

private:
    DWORD_PTR m_saved = 0;
    bool m_set = false;
};

/// What a recursive listFiles threw: its message, the path it names, the error, and the
/// failure recorded on the caller's thread; or "(none)".
std::wstring listingThrows(const VxString& top) {
    detail::clearFailure();
    try {
        VxFileSystem::listFiles(top, true, kParallel);
    } catch (const bfs::filesystem_error& error) {
        const std::string what = error.what();
        return std::wstring(what.begin(), what.end()) + L" | " + error.path1().wstring() + L" " +
               std::to_wstring(error.code().value()) + L" | recorded " +
               detail::lastFailure().path + L" " +
               std::to_wstring(detail::lastFailure().code.value());
    }
    return L"(none)";
}

/// A random tree as makeRandomTree() makes it, with a chain of `chain` folders below one of
/// its folders in the middle, each holding a file: subtrees handed on below subtrees handed on.
void makeListingTree(const TempDir& dir, unsigned seed, int folders, int chain,
                     std::vector<std::wstring>& made) {
    makeRandomTree(dir, L"top", seed, folders, made);
    std::wstring deep = made[made.size() / 2];
    for (int level = 0; level < chain; ++level) {
        deep += L"\\n" + std::to_wstring(level);
        dir.file((deep + L"\\file").c_str(), "x");
        made.push_back(deep);
    }
}

TEST(WindowsParallelListings, EqualTheSerialWalkInItsOrderOnRandomTrees) {
    const Watchdog watchdog(300);
    for (unsigned seed : {41u, 42u}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        std::vector<std::wstring> made;
        makeListingTree(dir, seed, 600, 40, made);
        const VxString top = dir / L"top";
        const DWORD handlesBefore = handleCount();
        const unsigned threadsBefore = g_threadsStarted.load();
        const Texts listings = recursiveListings(top);
        if (allowedProcessors() > 1) {
            EXPECT_GT(g_threadsStarted.load(), threadsBefore) << "no worker started";
        }
        // Every worker was joined and every enumeration closed.
        EXPECT_EQ(handleCount(), handlesBefore);
        ASSERT_GT(listings.size(), 4u * 512);

        // The streaming walk is the serial one: the same entries in the same order.
        EXPECT_EQ(vxtest::texts(VxFileSystem::list(top, true, kParallel)),
                  streamed(top, bfs::status_error, true));
        EXPECT_EQ(vxtest::texts(VxFileSystem::listFiles(top, true, kParallel)),
                  streamed(top, bfs::regular_file, true));
        EXPECT_EQ(vxtest::texts(VxFileSystem::listDirectories(top, true, kParallel)),
                  streamed(top, bfs::directory_file, true));
        EXPECT_EQ(vxtest::texts(VxFileSystem::listFilenames(top, true, kParallel)),
                  streamed(top, bfs::status_error, false));
        // Repeated, the order stays the file system's, whichever worker lists what.
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(recursiveListings(top), listings) << "round " << round;

        // On one processor the listing runs on the calling thread alone, with the same result.
        const OneProcessor one;
        ASSERT_TRUE(one.set()) << ::GetLastError();
        const unsigned serialBefore = g_threadsStarted.load();
        EXPECT_EQ(recursiveListings(top), listings);
        EXPECT_EQ(g_threadsStarted.load(), serialBefore) << "the serial listing started a thread";
    }
}

TEST(WindowsParallelListings, ASmallTreeIsListedOnTheCallingThread) {
    const Watchdog watchdog(300);
    TempDir dir;
    std::vector<std::wstring> made;
    makeRandomTree(dir, L"top", 44, 60, made);
    const VxString top = dir / L"top";
    const unsigned before = g_threadsStarted.load();
    const Texts listings = recursiveListings(top);
    EXPECT_EQ(g_threadsStarted.load(), before);
    EXPECT_LT(listings.size(), 4u * 512);
    EXPECT_EQ(vxtest::texts(VxFileSystem::list(top, true, kParallel)),
              streamed(top, bfs::status_error, true));
}

TEST(WindowsParallelListings, AFailureDeepInOneSubtreeThrowsWhatTheSerialWalkThrows) {
    const Watchdog watchdog(300);
    for (unsigned seed : {51u, 52u}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        std::vector<std::wstring> made;
        makeRandomTree(dir, L"top", seed, 600, made);
        const VxString top = dir / L"top";
        // Folders held open without sharing cannot be listed: many of them, so that subtrees
        // handed to workers and the walks that handed them on both meet some, and none among
        // the first entries, which one thread lists before it hands anything on; and the
        // bottom of a chain below a folder late in the walk.
        const Texts order = streamed(top, bfs::directory_file, true);
        std::wstring chain = order[order.size() * 2 / 3].substr(dir.path().view().size() + 1);
        for (int level = 0; level < 20; ++level) {
            chain += L"\\n" + std::to_wstring(level);
            dir.file((chain + L"\\file").c_str(), "x");
        }
        std::vector<std::unique_ptr<HeldFolder>> held;
        for (std::size_t at = order.size() / 3; at < order.size(); at += 37)
            held.push_back(std::make_unique<HeldFolder>(VxString(order[at])));
        held.push_back(std::make_unique<HeldFolder>(dir / chain.c_str()));
        for (const auto& folder : held)
            ASSERT_TRUE(folder->held()) << ::GetLastError();

        // The streaming walk's first failure is what the serial listing throws.
        Streamed stream;
        treewalk::walkFolder(top.view(), {bfs::regular_file, true, true}, stream);
        ASSERT_FALSE(stream.failures.empty());
        std::wstring serial;
        {
            const OneProcessor one;
            ASSERT_TRUE(one.set()) << ::GetLastError();
            const unsigned before = g_threadsStarted.load();
            serial = listingThrows(top);
            EXPECT_EQ(g_threadsStarted.load(), before) << "the serial listing started a thread";
        }
        // The recursive iterator's message, the folder in the caller's text, its error, and the
        // same failure recorded on the caller's thread.
        const std::wstring first = stream.failures.front();
        EXPECT_EQ(first.substr(first.rfind(L' ') + 1), std::to_wstring(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(serial.rfind(L"filesystem::recursive_directory_iterator increment error: ", 0),
                  0u)
            << serial;
        EXPECT_EQ(serial.substr(serial.find(L" | ")), L" | " + first + L" | recorded " + first);

        const DWORD handlesBefore = handleCount();
        const unsigned threadsBefore = g_threadsStarted.load();
        for (int round = 0; round < 4; ++round)
            EXPECT_EQ(listingThrows(top), serial) << "round " << round;
        if (allowedProcessors() > 1) {
            EXPECT_GT(g_threadsStarted.load(), threadsBefore) << "no worker started";
        }
        EXPECT_EQ(handleCount(), handlesBefore);

        // Let go, the whole tree is listed again.
        held.clear();
        EXPECT_EQ(vxtest::texts(VxFileSystem::listFiles(top, true, kParallel)),
                  streamed(top, bfs::regular_file, true));
    }
}

// In the suite that the long-path trace check runs: a branching tree far below a long root is
// copied by workers, and none of their calls may reach Windows without "\\?\".
TEST(WindowsLongPaths, ABranchingTreeIsCopiedByWorkers) {
    const Watchdog watchdog(300);
    TempDir dir;
    std::wstring deep = std::wstring(dir.path().view());
    for (int level = 0; deep.size() < 300; ++level)
        deep += L"\\long-" + std::to_wstring(level) + L"-" + std::wstring(40, L'x');
    const std::wstring source = deep + L"\\src";
    std::mt19937 random(51);
    std::vector<std::wstring> made(1, source);
    ASSERT_TRUE(VxFileSystem::createDirectory(VxString(source), true));
    for (int i = 0; i < 40; ++i) {
        const std::wstring folder = made[random() % made.size()] + L"\\folder-" +
                                    std::to_wstring(i) + L"-" + std::wstring(30, L'y');
        ASSERT_TRUE(VxFileSystem::createDirectory(VxString(folder), false));
        made.push_back(folder);
        vxtest::writeNativeFile(vxtest::nativeOf(VxString(folder + L"\\file.txt")),
                                std::string(static_cast<std::size_t>(i), 'f'));
    }
    const VxString copy(deep + L"\\copy");
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(VxString(source), copy, false, kParallel));
    const auto relative = [](const VxString& top) {
        std::vector<std::wstring> entries =
            vxtest::sorted(VxFileSystem::list(top, true, kParallel));
        for (std::wstring& entry : entries)
            entry.erase(0, top.view().size());
        return entries;
    };
    const std::vector<std::wstring> entries = relative(VxString(source));
    EXPECT_EQ(relative(copy), entries);
    for (const std::wstring& entry : entries) {
        const VxString original(source + entry);
        if (VxFileSystem::isFile(original)) {
            EXPECT_EQ(VxFileSystem::fileSize(VxString(vxtest::text(copy) + entry)),
                      VxFileSystem::fileSize(original));
        }
    }
    const std::size_t first = deep.find(L'\\', dir.path().view().size() + 1);
    EXPECT_TRUE(VxFileSystem::removeAll(VxString(deep.substr(0, first))));
}

// In the same suite: a tree of more entries than one thread lists before it hands subtrees on,
// far below a long root, listed by workers; the same listing as the streaming walk's.
TEST(WindowsLongPaths, ABranchingTreeIsListedByWorkers) {
    const Watchdog watchdog(300);
    TempDir dir;
    std::wstring deep = std::wstring(dir.path().view());
    for (int level = 0; deep.size() < 300; ++level)
        deep += L"\\long-" + std::to_wstring(level) + L"-" + std::wstring(40, L'x');
    const std::wstring source = deep + L"\\src";
    std::mt19937 random(61);
    std::vector<std::wstring> made(1, source);
    ASSERT_TRUE(VxFileSystem::createDirectory(VxString(source), true));
    for (int i = 0; i < 150; ++i) {
        const std::wstring folder = made[random() % made.size()] + L"\\folder-" +
                                    std::to_wstring(i) + L"-" + std::wstring(20, L'y');
        ASSERT_TRUE(VxFileSystem::createDirectory(VxString(folder), false));
        made.push_back(folder);
        for (int f = 0; f < 3; ++f)
            vxtest::writeNativeFile(
                vxtest::nativeOf(VxString(folder + L"\\file-" + std::to_wstring(f) + L".txt")),
                "f");
    }
    const VxString top(source);
    const unsigned before = g_threadsStarted.load();
    const Texts listed = vxtest::texts(VxFileSystem::list(top, true, kParallel));
    if (allowedProcessors() > 1) {
        EXPECT_GT(g_threadsStarted.load(), before) << "no worker started";
    }
    EXPECT_EQ(listed.size(), 150u * 4);
    EXPECT_EQ(listed, streamed(top, bfs::status_error, true));
    EXPECT_EQ(vxtest::texts(VxFileSystem::listFilenames(top, true, kParallel)),
              streamed(top, bfs::status_error, false));
    const std::size_t first = deep.find(L'\\', dir.path().view().size() + 1);
    EXPECT_TRUE(VxFileSystem::removeAll(VxString(deep.substr(0, first))));
}

} // namespace

#endif // defined(_WIN32)
