// The size walk on Windows with its workers: real trees large enough that workers start, the
// same totals as the walk on the calling thread alone, and failures deep in the tree (a
// folder held open without sharing) told one at a time or ending the whole call.
#if defined(_WIN32)

#include "internal/NativePath.h"
#include "internal/TreeWalk.h"

#include "support/RecordingProtocol.h"
#include "support/TestSupport.h"
#include <VxFileSystem.h>

#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace detail = Tavrin::Voxmere::Foundation::detail;
namespace treewalk = detail::treewalk;
namespace bfs = boost::filesystem;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;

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
        VxFileSystem::getFolderSize(folder, total);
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
    void failure(std::wstring_view path, const boost::system::error_code& code) override {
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
    void failure(std::wstring_view path, const boost::system::error_code& code) override {
        throw bfs::filesystem_error("stop", bfs::path(std::wstring(path)), code);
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
            VxFileSystem::getFolderSize(top, total);
            EXPECT_EQ(total, expected + 77);
        }
        EXPECT_EQ(serialTotal(top), expected + 77);
        // Counters are added to, the parallel walk's included.
        unsigned long long total = 5;
        VxFileSystem::getFolderSize(top, total);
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
        treewalk::getFolderSizeReporting(top, total, recording);
        EXPECT_EQ(total, serial);
        EXPECT_EQ(recording.failures, expectedFailures);
        EXPECT_FALSE(recording.overlapped);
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
                treewalk::getFolderSizeReporting(top, total, visitor);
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
    VxFileSystem::getFolderSize(top, total);
    EXPECT_EQ(total, whole);
}

} // namespace

#endif // defined(_WIN32)
