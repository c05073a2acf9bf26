// Threads of the tree operations on POSIX: the calls without options run on the calling thread
// and start none (checked by the kernel: a filter ends the process at the first new thread);
// with options every thread count gives the serial result; calls that ask for threads at once
// share one budget of the machine's threads; and an allocation that fails on a worker reaches
// the caller as std::bad_alloc instead of ending the process.
#if !defined(_WIN32)

#include "support/ChangeSupport.h"
#include "support/TestSupport.h"
#include "support/TreeSupport.h"

#include <VxFileSystem.h>

#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

// ThreadSanitizer defines pthread_create in the program itself: the count of threads below
// needs the program's own definition.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VX_SANITIZED_THREADS 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VX_SANITIZED_THREADS 1
#endif

namespace {

using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using Tavrin::Voxmere::Foundation::VxTreeOptions;
using vxtest::TempDir;
using vxtest::withThreads;
namespace bfs = boost::filesystem;

/// One tree operation, run on a tree of a fixture, with or without options; its outcome as
/// text (results, listing orders, the exception's code and path).
struct Operation {
    const char* name;
    std::function<std::string(const TempDir&, const VxTreeOptions*)> run;
};

std::string listed(const VxBuffer<VxString>& list) {
    std::string out = std::to_string(list.count()) + ":";
    for (const VxString& entry : list)
        out += std::string(static_cast<const char*>(entry)) + "\n";
    return out;
}

/// The outcome of `body`, or the code and path of the filesystem_error it throws.
std::string outcome(const std::function<std::string()>& body) {
    try {
        return body();
    } catch (const bfs::filesystem_error& error) {
        return "throws " + std::to_string(error.code().value()) + " " +
               static_cast<const char*>(vxtest::fromNativePath(error.path1().string()));
    }
}

template <class List> Operation listing(const char* name, List list) {
    return {name, [list](const TempDir& dir, const VxTreeOptions* options) {
                return outcome([&] {
                    return listed(options ? list(dir / L"top", true, *options)
                                          : list(dir / L"top", true));
                });
            }};
}

const std::vector<Operation>& operations() {
    static const std::vector<Operation> table = {
        {"getFolderSize",
         [](const TempDir& dir, const VxTreeOptions* options) {
             return outcome([&] {
                 unsigned long long total = 0;
                 if (options)
                     VxFileSystem::getFolderSize(dir / L"top", total, *options);
                 else
                     VxFileSystem::getFolderSize(dir / L"top", total);
                 return std::to_string(total);
             });
         }},
        {"getFolderSizes",
         [](const TempDir& dir, const VxTreeOptions* options) {
             return outcome([&] {
                 VxBuffer<VxString> folders;
                 folders.append(dir / L"top");
                 folders.append(dir / L"top");
                 unsigned long long total = 0;
                 if (options)
                     VxFileSystem::getFolderSizes(folders, total, *options);
                 else
                     VxFileSystem::getFolderSizes(folders, total);
                 return std::to_string(total);
             });
         }},
        listing("list", [](const VxString& f, bool r,
                           auto... o) { return VxFileSystem::list(f, r, o...); }),
        listing("listFiles", [](const VxString& f, bool r,
                                auto... o) { return VxFileSystem::listFiles(f, r, o...); }),
        listing("listDirectories",
                [](const VxString& f, bool r, auto... o) {
                    return VxFileSystem::listDirectories(f, r, o...);
                }),
        listing("listFilenames", [](const VxString& f, bool r,
                                    auto... o) { return VxFileSystem::listFilenames(f, r, o...); }),
        {"copyFolderRecursively",
         [](const TempDir& dir, const VxTreeOptions* options) {
             vxtest::removeTree(dir.native("copy"));
             return outcome([&] {
                 const VxString to = dir / L"copy";
                 const bool copied =
                     options
                         ? VxFileSystem::copyFolderRecursively(dir / L"top", to, false, *options)
                         : VxFileSystem::copyFolderRecursively(dir / L"top", to, false);
                 std::string out = copied ? "1 " : "0 ";
                 for (const auto& [path, content] : vxtest::treeOf(dir.native("copy")))
                     out += path + "=" + content + "\n";
                 vxtest::removeTree(dir.native("copy"));
                 return out;
             });
         }},
        {"removeAll",
         [](const TempDir& dir, const VxTreeOptions* options) {
             // A copy made by the test itself, removed.
             vxtest::removeTree(dir.native("doomed"));
             try {
                 VxFileSystem::copyFolderRecursively(dir / L"top", dir / L"doomed", false);
             } catch (const bfs::filesystem_error&) {
                 // what could be read was copied
             }
             const bool removed = options ? VxFileSystem::removeAll(dir / L"doomed", *options)
                                          : VxFileSystem::removeAll(dir / L"doomed");
             struct stat st {};
             const bool gone = ::lstat(dir.native("doomed").c_str(), &st) != 0;
             return std::string(removed ? "1" : "0") + (gone ? " gone" : " left");
         }},
    };
    return table;
}

/// A tree large enough that a walk on threads hands subtrees to workers: `folders` folders,
/// files and links to them, and links to folders: one back to the top (a cycle), one to a
/// small folder from far away, and one that leads nowhere.
void makeTree(const TempDir& dir, unsigned seed, int folders) {
    dir.folder(L"top");
    std::vector<std::string> made;
    vxtest::makeRandomTree(dir.native("top"), seed, folders, &made, false);
    vxtest::makeLink(dir.native("top"), made[made.size() / 2] + "/back");
    vxtest::makeLink(made.back(), made[made.size() / 3] + "/leaf");
    vxtest::makeLink("nowhere", made[made.size() / 4] + "/dangling");
}

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#define VX_THREAD_FILTER 1

/// From now on, the kernel ends this process when any of its threads creates a thread
/// (clone with CLONE_THREAD; clone3 is refused, so that the C library falls back to clone,
/// whose flags the filter can read). Processes may still be made.
void forbidNewThreads() {
#if defined(__x86_64__)
    constexpr unsigned arch = AUDIT_ARCH_X86_64;
#else
    constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
        // The flags: the low half of the first argument (both hosts are little-endian).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        throw std::runtime_error("cannot install the filter");
}
#endif

#if defined(VX_THREAD_FILTER)
TEST(TreeThreads, TheCallsWithoutOptionsStartNoThread) {
    TempDir dir;
    makeTree(dir, 5, 1500);
    for (const Operation& operation : operations()) {
        SCOPED_TRACE(operation.name);
        // What the call gives on the calling thread, in a process that may not start one.
        const vxtest::ChildResult alone = vxtest::runInChild(
            [&] {
                forbidNewThreads();
                return operation.run(dir, nullptr);
            },
            false, vxtest::kChildWatchdogSeconds);
        EXPECT_TRUE(alone.completed) << alone.output;
        // The filter does catch the workers of the same call on threads, so the tree is
        // large enough for them.
        if (std::thread::hardware_concurrency() > 1) {
            const VxTreeOptions parallel = withThreads(0);
            const vxtest::ChildResult threaded = vxtest::runInChild(
                [&] {
                    forbidNewThreads();
                    return operation.run(dir, &parallel);
                },
                false, vxtest::kChildWatchdogSeconds);
            EXPECT_FALSE(threaded.completed) << "no worker started: " << threaded.output;
        }
    }
}
#endif

TEST(TreeThreads, EveryThreadCountGivesTheSerialOutcome) {
    TempDir dir;
    makeTree(dir, 7, 1200);
    for (const Operation& operation : operations()) {
        SCOPED_TRACE(operation.name);
        const std::string serial = operation.run(dir, nullptr);
        for (unsigned threads : {0u, 1u, 3u}) {
            SCOPED_TRACE(threads);
            const VxTreeOptions options = withThreads(threads);
            for (int round = 0; round < 2; ++round)
                EXPECT_EQ(operation.run(dir, &options), serial);
        }
    }
}

// A listing of many thousands of entries (here 9,000 files and 9,000 folders) makes its
// strings on workers too, each into its place: the order must still be the serial walk's, for
// every listing and thread count.
TEST(TreeThreads, ALongListingHasTheSerialOrderOnEveryThreadCount) {
    TempDir dir;
    dir.folder(L"top");
    const std::string top = dir.native("top");
    for (int folder = 0; folder < 40; ++folder) {
        const std::string path = top + "/d" + std::to_string(folder);
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        for (int entry = 0; entry < 450; ++entry) {
            const std::string name = path + "/e" + std::to_string(entry);
            if (entry % 2)
                vxtest::writeNativeFile(name, "");
            else
                ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
        }
    }
    for (const Operation& operation : operations()) {
        if (std::string(operation.name).rfind("list", 0) != 0)
            continue;
        SCOPED_TRACE(operation.name);
        const std::string serial = operation.run(dir, nullptr);
        ASSERT_GE(std::stoul(serial), 9000u); // the count leads
        for (unsigned threads : {0u, 3u}) {
            SCOPED_TRACE(threads);
            const VxTreeOptions options = withThreads(threads);
            EXPECT_EQ(operation.run(dir, &options), serial);
        }
    }
}

TEST(TreeThreads, EveryThreadCountMeetsTheSerialFirstFailure) {
    // Without root rights: folders that cannot be read all over the tree. The listings and
    // the copy throw the first in walk order, the sizes skip them, the removal stops.
    TempDir dir;
    const vxtest::ChildResult child = vxtest::runUnprivileged([&] {
        std::vector<std::string> folders;
        dir.folder(L"top");
        vxtest::makeRandomTree(dir.native("top"), 9, 1200, &folders, false);
        for (std::size_t locked = folders.size() / 3; locked < folders.size(); locked += 37)
            ::chmod(folders[locked].c_str(), 0);
        std::string problems;
        for (const Operation& operation : operations()) {
            const std::string serial = operation.run(dir, nullptr);
            for (unsigned threads : {0u, 1u, 3u}) {
                const VxTreeOptions options = withThreads(threads);
                const std::string got = operation.run(dir, &options);
                if (got != serial)
                    problems += std::string(operation.name) + " on " + std::to_string(threads) +
                                ": " + got.substr(0, 200) + " instead of " + serial.substr(0, 200) +
                                "\n";
            }
            if (std::string(operation.name).rfind("list", 0) == 0 &&
                serial.rfind("throws " + std::to_string(EACCES), 0) != 0)
                problems +=
                    std::string(operation.name) + " did not throw: " + serial.substr(0, 100) + "\n";
        }
        for (const std::string& folder : folders)
            ::chmod(folder.c_str(), 0755);
        return problems;
    });
    ASSERT_TRUE(child.completed) << child.output;
    EXPECT_EQ(child.output, "");
}

#if !defined(VX_SANITIZED_THREADS)
// Every thread this program starts runs through this wrapper (the program's own definition
// comes before the C library's for every caller, the library's threads included), which
// counts the threads whose start function runs: a thread is counted from before its function
// starts until after it returns, which is before any join of it can return.
std::atomic<int> g_running{0};
std::atomic<int> g_mostRunning{0};

struct Started {
    void* (*start)(void*);
    void* argument;
};

void* runCounted(void* started) {
    const Started what = *static_cast<Started*>(started);
    std::free(started);
    const int now = g_running.fetch_add(1) + 1;
    int most = g_mostRunning.load();
    while (now > most && !g_mostRunning.compare_exchange_weak(most, now)) {
    }
    void* const result = what.start(what.argument);
    g_running.fetch_sub(1);
    return result;
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    auto* started = static_cast<Started*>(std::malloc(sizeof(Started)));
    if (!started || !create) {
        std::free(started);
        return EAGAIN;
    }
    *started = Started{start, argument};
    const int result = create(thread, attributes, &runCounted, started);
    if (result != 0)
        std::free(started);
    return result;
}

namespace {

TEST(TreeThreads, CallersAtOnceShareTheMachinesThreads) {
    TempDir dir;
    makeTree(dir, 11, 3000);
    const int machine = static_cast<int>(std::thread::hardware_concurrency());
    const vxtest::ChildResult child = vxtest::runInChild(
        [&] {
            constexpr int kCallers = 8;
            g_running = 0;
            g_mostRunning = 0;
            std::vector<std::thread> callers;
            std::atomic<int> wrong{0};
            const VxTreeOptions parallel = withThreads(0);
            for (int i = 0; i < kCallers; ++i) {
                callers.emplace_back([&, i] {
                    for (int round = 0; round < 4; ++round) {
                        if (i % 2 == 0) {
                            unsigned long long total = 0;
                            VxFileSystem::getFolderSize(dir / L"top", total, parallel);
                            if (total == 0)
                                ++wrong;
                        } else if (VxFileSystem::listFiles(dir / L"top", true, parallel)
                                       .isEmpty()) {
                            ++wrong;
                        }
                    }
                });
            }
            for (std::thread& caller : callers)
                caller.join();
            // The callers are the test's threads, not workers.
            const int workers = g_mostRunning.load() - kCallers;
            std::string out = "workers at most " + std::to_string(workers);
            if (workers > machine)
                out += " > " + std::to_string(machine);
            if (wrong.load() != 0)
                out += ", wrong results";
            if (workers <= 0 && machine > 2)
                out += ", no worker seen";
            // Every worker was joined before its call returned.
            if (g_running.load() != 0)
                out += ", threads left: " + std::to_string(g_running.load());
            return out;
        },
        false, vxtest::kChildWatchdogSeconds);
    ASSERT_TRUE(child.completed) << child.output;
    EXPECT_EQ(child.output.find('>'), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find(','), std::string::npos) << child.output;
}
#endif

// The sanitizers reserve far more address space than any limit that the test could set.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VX_SANITIZED 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(VX_SANITIZED)
#define VX_ADDRESS_LIMIT 1

/// Bytes of address space this process holds now (/proc/self/statm), or 0.
std::size_t addressSpace() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long pages = 0;
    const int read = std::fscanf(statm, "%lu", &pages);
    std::fclose(statm);
    return read == 1 ? pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

TEST(TreeThreads, MemoryRunningOutOnAWorkerReachesTheCaller) {
    // The walks on threads under ever larger limits of address space, in a child: wherever
    // the memory runs out (the caller, a worker, a thread's stack), the call gives its result
    // or throws std::bad_alloc (or filesystem_error, for a folder not opened for want of
    // memory); the process never ends.
    TempDir dir;
    makeTree(dir, 13, 2000);
    const vxtest::ChildResult child = vxtest::runInChild(
        [&] {
            const std::size_t base = addressSpace();
            if (base == 0)
                return std::string("no /proc/self/statm");
            const VxTreeOptions parallel = withThreads(0);
            for (std::size_t extra = 0; extra <= 96; extra += 3) {
                struct rlimit limit {};
                ::getrlimit(RLIMIT_AS, &limit);
                const rlim_t previous = limit.rlim_cur;
                limit.rlim_cur = static_cast<rlim_t>(base + extra * 1024 * 1024);
                ::setrlimit(RLIMIT_AS, &limit);
                for (int operation = 0; operation < 3; ++operation) {
                    try {
                        if (operation == 0) {
                            VxFileSystem::list(dir / L"top", true, parallel);
                        } else if (operation == 1) {
                            VxFileSystem::listFilenames(dir / L"top", true, parallel);
                        } else {
                            unsigned long long total = 0;
                            VxFileSystem::getFolderSize(dir / L"top", total, parallel);
                        }
                    } catch (const std::exception&) {
                        // std::bad_alloc, or a folder not opened for want of memory
                    }
                }
                limit.rlim_cur = previous;
                ::setrlimit(RLIMIT_AS, &limit);
            }
            return std::string("ended");
        },
        false, vxtest::kChildWatchdogSeconds);
    ASSERT_TRUE(child.completed) << child.output;
    EXPECT_EQ(child.output, "ended");
}
#endif

/// Watches a call: whether it was ever told off the caller's thread or with counts that
/// shrank, how often it was told, what failed in which order, and when it cancels.
class Watcher : public Tavrin::Voxmere::Foundation::IVxTreeProgress {
public:
    /// Cancels when told of progress for the `cancelAt`th time (0: never).
    explicit Watcher(unsigned cancelAt = 0) : m_cancelAt(cancelAt) {}

    bool onProgress(const Tavrin::Voxmere::Foundation::VxTreeProgress& progress) override {
        if (std::this_thread::get_id() != m_caller)
            problems += "told on another thread;";
        if (progress.entries < entries || progress.bytes < bytes)
            problems += "counts shrank;";
        entries = progress.entries;
        bytes = progress.bytes;
        ++told;
        return m_cancelAt == 0 || told < m_cancelAt;
    }
    void onFailure(const Tavrin::Voxmere::Foundation::VxFileError& failure) override {
        if (std::this_thread::get_id() != m_caller)
            problems += "failure told on another thread;";
        failures += std::string(static_cast<const char*>(failure.path)) + " " +
                    std::to_string(failure.code.value()) + "\n";
    }

    std::string problems;
    std::string failures;
    unsigned told = 0;
    unsigned long long entries = 0;
    unsigned long long bytes = 0;

private:
    const unsigned m_cancelAt;
    const std::thread::id m_caller = std::this_thread::get_id();
};

VxTreeOptions watchedBy(Watcher& watcher, unsigned threads, bool keepGoing = false) {
    VxTreeOptions options = withThreads(threads);
    options.progress = &watcher;
    options.keepGoing = keepGoing;
    return options;
}

/// A watched call: sizes, a listing or a removal of `top`. Its result as text.
struct Watched {
    const char* name;
    std::function<std::string(const VxString&, const VxTreeOptions&)> run;
};

const std::vector<Watched>& watchedCalls() {
    static const std::vector<Watched> table = {
        {"getFolderSize",
         [](const VxString& top, const VxTreeOptions& options) {
             unsigned long long total = 0;
             VxFileSystem::getFolderSize(top, total, options);
             return std::to_string(total);
         }},
        {"listFiles",
         [](const VxString& top, const VxTreeOptions& options) {
             return listed(VxFileSystem::listFiles(top, true, options));
         }},
        {"removeAll",
         [](const VxString& top, const VxTreeOptions& options) {
             return std::string(VxFileSystem::removeAll(top, options) ? "1" : "0");
         }},
        {"copyFolderRecursively",
         [](const VxString& top, const VxTreeOptions& options) {
             // Into "copy" beside the top, made afresh.
             const std::string copy = vxtest::nativeOf(top) + "-copy";
             vxtest::removeTree(copy);
             return std::string(VxFileSystem::copyFolderRecursively(
                                    top, vxtest::fromNativePath(copy), false, options)
                                    ? "1"
                                    : "0");
         }},
    };
    return table;
}

TEST(TreeProgress, IsToldOnTheCallersThreadWithCountsThatGrow) {
    TempDir dir;
    for (const Watched& call : watchedCalls()) {
        for (unsigned threads : {1u, 0u}) {
            SCOPED_TRACE(std::string(call.name) + " on " + std::to_string(threads));
            makeTree(dir, 17, 600);
            const std::string name = call.name;
            const std::string unwatched = name == "removeAll" || name == "copyFolderRecursively"
                                              ? "1"
                                              : call.run(dir / L"top", withThreads(1));
            Watcher watcher;
            EXPECT_EQ(call.run(dir / L"top", watchedBy(watcher, threads)), unwatched);
            EXPECT_EQ(watcher.problems, "");
            EXPECT_EQ(watcher.failures, "");
            EXPECT_GE(watcher.told, 2u); // at its start and at its end at least
            EXPECT_GT(watcher.entries, 500u);
            if (name == "getFolderSize") {
                EXPECT_EQ(std::to_string(watcher.bytes), unwatched);
            }
            vxtest::removeTree(dir.native("top"));
        }
    }
}

TEST(TreeProgress, ACancelStopsTheWalkEarlyWithItsFailureResult) {
    TempDir dir;
    vxtest::writeNativeFile(dir.native("canary/kept"), "keep");
    for (const Watched& call : watchedCalls()) {
        for (unsigned threads : {1u, 0u}) {
            SCOPED_TRACE(std::string(call.name) + " on " + std::to_string(threads));
            makeTree(dir, 19, 1500);
            const std::size_t files = VxFileSystem::listFiles(dir / L"top", true).count();
            Watcher watcher(1);
            const std::string result = call.run(dir / L"top", watchedBy(watcher, threads));
            EXPECT_EQ(VxFileSystem::lastError().code,
                      std::make_error_code(std::errc::operation_canceled));
            EXPECT_EQ(watcher.problems, "");
            const std::string name = call.name;
            if (name == "getFolderSize") {
                unsigned long long total = 0;
                VxFileSystem::getFolderSize(dir / L"top", total);
                EXPECT_LT(std::stoull(result), total / 2); // what was counted, no more
            } else if (name == "listFiles") {
                EXPECT_EQ(result, "0:");
            } else if (name == "copyFolderRecursively") {
                // False, well before its end, and only whole files.
                EXPECT_EQ(result, "0");
                const auto copied = vxtest::treeOf(dir.native("top-copy"));
                const auto source = vxtest::treeOf(dir.native("top"));
                EXPECT_LT(copied.size(), source.size() / 2);
                for (const auto& [path, content] : copied) {
                    // A link in the source is copied as what it leads to.
                    const auto original = source.find(path);
                    const bool whole =
                        original != source.end() &&
                        (original->second == content || original->second.rfind("link->", 0) == 0);
                    EXPECT_TRUE(whole) << path;
                }
            } else {
                // False, and well before its end: most of the tree is still there.
                EXPECT_EQ(result, "0");
                EXPECT_GT(VxFileSystem::listFiles(dir / L"top", true).count(), files / 2);
            }
            EXPECT_EQ(vxtest::readNativeFile(dir.native("canary/kept")), "keep");
            vxtest::removeTree(dir.native("top"));
        }
    }
}

TEST(TreeProgress, KeepGoingTellsEachFailureInWalkOrderAndGivesTheFailureResult) {
    // Without root rights: folders that cannot be read, and one whose entries cannot be
    // removed, in a tree without links to folders (so that every walk meets them the same).
    TempDir dir;
    const vxtest::ChildResult child = vxtest::runUnprivileged([&] {
        std::string out;
        for (const Watched& call : watchedCalls()) {
            std::string serial;
            for (unsigned threads : {1u, 0u, 3u}) {
                std::vector<std::string> folders;
                dir.folder(L"top");
                vxtest::makeRandomTree(dir.native("top"), 23, 1200, &folders, false);
                std::vector<std::string> locked;
                for (std::size_t i = folders.size() / 4; i < folders.size(); i += 97)
                    locked.push_back(folders[i]);
                for (const std::string& folder : locked)
                    ::chmod(folder.c_str(), 0);
                const std::string sealed = folders[folders.size() / 2];
                ::chmod(sealed.c_str(), 0555);
                Watcher watcher;
                const std::string result =
                    call.run(dir / L"top", watchedBy(watcher, threads, true));
                std::string seen = result + "|" + watcher.failures + watcher.problems;
                for (const std::string& folder : locked)
                    ::chmod(folder.c_str(), 0755);
                ::chmod(sealed.c_str(), 0755);
                if (std::string(call.name) == "removeAll") {
                    // All but what holds the failed entries is gone.
                    seen +=
                        "|" + std::to_string(VxFileSystem::listFiles(dir / L"top", true).count());
                }
                if (threads == 1)
                    serial = seen;
                else if (seen != serial)
                    out += std::string(call.name) + " on " + std::to_string(threads) +
                           " differs:\n" + seen + "\ninstead of\n" + serial + "\n";
                if (watcher.failures.empty())
                    out += std::string(call.name) + ": no failure told\n";
                vxtest::removeTree(dir.native("top"));
            }
            if (std::string(call.name) == "listFiles" && serial.rfind("0:|", 0) != 0)
                out += "the listing was not the empty list: " + serial.substr(0, 40) + "\n";
            if ((std::string(call.name) == "removeAll" ||
                 std::string(call.name) == "copyFolderRecursively") &&
                serial.rfind("0|", 0) != 0)
                out += std::string(call.name) + " was not false\n";
        }
        return out;
    });
    ASSERT_TRUE(child.completed) << child.output;
    EXPECT_EQ(child.output, "");
}

} // namespace

#endif
