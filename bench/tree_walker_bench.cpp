// VxTreeWalker over a large tree (1,000,000 files by default; VX_WALKER_BENCH_FILES sets
// another count), beside `find DIR -type f` over the same tree. The walker's peak resident
// memory is reported as the counter peak_rss_mb: the tree is made by a child process, and the
// walkers run before anything else that could grow the process, so the peak is the largest
// walk's so far (run one benchmark with --benchmark_filter for the peak of one way of walking).
#include <VxFileSystem.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Tavrin::Voxmere::Foundation::VxString;
using Tavrin::Voxmere::Foundation::VxTreeEntry;
using Tavrin::Voxmere::Foundation::VxTreeEntryDetails;
using Tavrin::Voxmere::Foundation::VxTreeEntryKind;
using Tavrin::Voxmere::Foundation::VxTreeOptions;
using Tavrin::Voxmere::Foundation::VxTreeWalker;

/// Files per folder, and folders per folder above them.
constexpr std::size_t kFilesPerFolder = 100;
constexpr std::size_t kFoldersPerFolder = 20;

std::size_t fileCount() {
    const char* value = std::getenv("VX_WALKER_BENCH_FILES");
    return value ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10)) : 1000000;
}

/// Folder `index` below `root`: its number in base kFoldersPerFolder, one level per digit.
std::string folderPath(const std::string& root, std::size_t index) {
    std::string path = root;
    std::string digits;
    do {
        digits.insert(0, "/d" + std::to_string(index % kFoldersPerFolder));
        index /= kFoldersPerFolder;
    } while (index > 0);
    return path + digits;
}

/// The tree: `files` empty-to-small files, kFilesPerFolder per folder, folders nested
/// kFoldersPerFolder wide. Made in a child process so that its memory is not this one's.
void makeTree(const std::string& root, std::size_t files) {
    const pid_t child = ::fork();
    if (child == 0) {
        const std::size_t folders = (files + kFilesPerFolder - 1) / kFilesPerFolder;
        ::mkdir(root.c_str(), 0755);
        for (std::size_t f = 0; f < folders; ++f) {
            std::string folder = folderPath(root, f);
            // Parents first: every prefix of the digits is a folder of its own.
            for (std::size_t at = root.size() + 1; at <= folder.size(); ++at) {
                if (at == folder.size() || folder[at] == '/')
                    ::mkdir(folder.substr(0, at).c_str(), 0755);
            }
            for (std::size_t i = 0; i < kFilesPerFolder && f * kFilesPerFolder + i < files; ++i) {
                const std::string file = folder + "/file" + std::to_string(i) + ".dat";
                const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    const std::size_t size = (i * 37) % 64;
                    const std::string data(size, 'x');
                    if (::write(fd, data.data(), size) < 0)
                        std::perror("write");
                    ::close(fd);
                }
            }
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

class Tree {
public:
    Tree() {
        const char* tmp = std::getenv("TMPDIR");
        m_root =
            std::string(tmp ? tmp : "/tmp") + "/vxfs-walker-bench-" + std::to_string(::getpid());
        m_files = fileCount();
        makeTree(m_root, m_files);
        m_path = VxString(std::wstring(m_root.begin(), m_root.end()));
        // Every walk measured finds the tree's folders and inodes in the caches.
        const std::string warm = "find '" + m_root + "' -type f -newer / > /dev/null 2>&1";
        if (std::system(warm.c_str()) != 0)
            std::fprintf(stderr, "could not warm up %s\n", m_root.c_str());
    }
    ~Tree() {
        const std::string command = "rm -rf '" + m_root + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", m_root.c_str());
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const std::string& root() const { return m_root; }
    const VxString& path() const { return m_path; }
    std::size_t files() const { return m_files; }

private:
    std::string m_root;
    VxString m_path;
    std::size_t m_files = 0;
};

const Tree& tree() {
    static const Tree instance;
    return instance;
}

double peakRssMegabytes() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

/// Every entry of the tree, counting the files, with `threads` (the first argument) as the
/// walker's option, and each entry's size and time (second argument 0) or its kind only (1).
void walkTree(benchmark::State& state) {
    VxTreeOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    const VxTreeEntryDetails details =
        state.range(1) == 0 ? VxTreeEntryDetails::SizeAndTime : VxTreeEntryDetails::KindOnly;
    std::size_t files = 0;
    for (auto _ : state) {
        files = 0;
        VxTreeWalker walker(tree().path(), options, details);
        VxTreeEntry entry;
        while (walker.next(entry))
            files += entry.kind == VxTreeEntryKind::File ? 1 : 0;
        benchmark::DoNotOptimize(files);
    }
    if (files != tree().files())
        state.SkipWithError("the walk missed files");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files));
    state.counters["peak_rss_mb"] = peakRssMegabytes();
}

/// `find DIR -type f` over the same tree, as a whole process, output discarded.
void findTypeF(benchmark::State& state) {
    const std::string command = "find '" + tree().root() + "' -type f > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("find failed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tree().files()));
}

} // namespace

BENCHMARK(walkTree)
    ->ArgNames({"threads", "kind_only"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(findTypeF)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
