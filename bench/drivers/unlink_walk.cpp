// unlink_walk [--threads N] DIR: the plainest parallel tree removal a program can make on
// Linux, for the whole-process comparisons: N threads (default: the processors this process may
// run on) take folders from one shared queue, read each with getdents64, unlink its files with
// unlinkat relative to it and queue its subfolders; each folder is removed (unlinkat with
// AT_REMOVEDIR) by the thread that empties it last. Every folder stays open until it is
// removed. No links followed (O_NOFOLLOW), no guards, no error recovery: prints 1 when all
// went, else 0.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Folder {
    int fd;
    Folder* parent;           ///< null for the top
    std::string name;         ///< in the parent
    std::atomic<int> pending; ///< its own read, and one per subfolder not yet removed
};

std::mutex g_mutex;
std::condition_variable g_wake;
std::deque<Folder*> g_queue;
int g_busy = 0;
std::atomic<bool> g_ok{true};

/// The folder's read and its subfolders are done: it goes, and so may its parent.
void release(Folder* folder) {
    while (folder && folder->pending.fetch_sub(1) == 1) {
        Folder* const parent = folder->parent;
        ::close(folder->fd);
        if (parent && ::unlinkat(parent->fd, folder->name.c_str(), AT_REMOVEDIR) != 0)
            g_ok = false;
        if (parent)
            delete folder;
        folder = parent;
    }
}

void empty(Folder* folder, char* buffer) {
    long got;
    while ((got = ::getdents64(folder->fd, buffer, 64 * 1024)) > 0) {
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (entry->d_type == DT_DIR) {
                const int fd = ::openat(folder->fd, name, kFolderFlags);
                if (fd < 0) {
                    g_ok = false;
                    continue;
                }
                folder->pending.fetch_add(1);
                auto* sub = new Folder{fd, folder, name, {1}};
                {
                    const std::lock_guard<std::mutex> lock(g_mutex);
                    g_queue.push_back(sub);
                }
                g_wake.notify_one();
            } else if (::unlinkat(folder->fd, name, 0) != 0) {
                g_ok = false;
            }
        }
    }
    if (got < 0)
        g_ok = false;
}

void work() {
    std::vector<char> buffer(64 * 1024);
    std::unique_lock<std::mutex> lock(g_mutex);
    for (;;) {
        g_wake.wait(lock, [] { return !g_queue.empty() || g_busy == 0; });
        if (g_queue.empty())
            break;
        Folder* folder = g_queue.front();
        g_queue.pop_front();
        ++g_busy;
        lock.unlock();
        empty(folder, buffer.data());
        release(folder);
        lock.lock();
        if (--g_busy == 0 && g_queue.empty())
            g_wake.notify_all();
    }
    g_wake.notify_all();
}

} // namespace

int main(int argc, char** argv) {
    int threads = 0;
    int arg = 1;
    if (argc > 2 && std::strcmp(argv[1], "--threads") == 0) {
        threads = std::atoi(argv[2]);
        arg = 3;
    }
    if (arg + 1 != argc) {
        std::fputs("usage: unlink_walk [--threads N] DIR\n", stderr);
        return 2;
    }
    if (threads <= 0) {
        cpu_set_t set;
        threads = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    }
    const int fd = ::open(argv[arg], kFolderFlags);
    if (fd < 0) {
        std::puts("0");
        return 1;
    }
    Folder top{fd, nullptr, std::string(), {1}};
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_queue.push_back(&top);
        g_busy = 0;
    }
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    if (::rmdir(argv[arg]) != 0)
        g_ok = false;
    std::puts(g_ok ? "1" : "0");
    return g_ok ? 0 : 1;
}
