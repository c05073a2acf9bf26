// Copying and removing folder trees: copyFolderRecursively and removeAll on trees of small
// files in the system temporary folder. Each removal removes a fresh copy made while the
// timer is stopped.
#include "internal/NativePath.h"

#include <VxFileSystem.h>
#include <VxUUID.h>

#include <benchmark/benchmark.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
namespace bfs = boost::filesystem;
namespace detail = Tavrin::Voxmere::Foundation::detail;

/// A scratch folder under the system temporary folder, removed at the end.
class Scratch {
public:
    Scratch()
        : m_root(bfs::temp_directory_path() /
                 (std::string("vxbench-") +
                  static_cast<const char*>(
                      VxString(Tavrin::Voxmere::Foundation::VxUUID().getWString())))) {
        bfs::create_directories(m_root);
    }
    ~Scratch() {
        boost::system::error_code ec;
        bfs::remove_all(m_root, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    VxString path(const std::string& name) const { return detail::fromNative(m_root / name); }

private:
    bfs::path m_root;
};

/// `files` files of 0 to 4 KiB spread over `folders` folders at most 8 levels deep.
void makeTree(const VxString& root, int files, int folders) {
    std::mt19937 random(7);
    std::vector<bfs::path> all{detail::toNative(root)};
    std::vector<int> depth{0};
    bfs::create_directories(all.front());
    while (static_cast<int>(all.size()) < folders) {
        std::size_t parent = random() % all.size();
        while (depth[parent] >= 8)
            parent = random() % all.size();
        all.push_back(all[parent] / ("d" + std::to_string(all.size())));
        depth.push_back(depth[parent] + 1);
        bfs::create_directory(all.back());
    }
    const std::string bytes(4096, 'x');
    for (int i = 0; i < files; ++i) {
        bfs::ofstream out(all[random() % all.size()] / ("f" + std::to_string(i) + ".dat"),
                          std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(random() % 4097));
    }
}

/// The options of a tree operation on `threads` threads (the third argument; 0: as many as the
/// machine allows, 1: the calling thread, as without options).
Tavrin::Voxmere::Foundation::VxTreeOptions onThreads(const benchmark::State& state) {
    Tavrin::Voxmere::Foundation::VxTreeOptions options;
    options.threads = static_cast<unsigned>(state.range(2));
    return options;
}

void BM_CopyFolderRecursively(benchmark::State& state) {
    const Scratch scratch;
    const VxString source = scratch.path("source");
    const VxString target = scratch.path("target");
    makeTree(source, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto options = onThreads(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            VxFileSystem::copyFolderRecursively(source, target, false, options));
        state.PauseTiming();
        VxFileSystem::removeAll(target);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

/// The tree copied again onto a complete copy of itself with overwrite: every file replaced.
void BM_CopyFolderRecursivelyOverwrite(benchmark::State& state) {
    const Scratch scratch;
    const VxString source = scratch.path("source");
    const VxString target = scratch.path("target");
    makeTree(source, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    VxFileSystem::copyFolderRecursively(source, target, false);
    const auto options = onThreads(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            VxFileSystem::copyFolderRecursively(source, target, true, options));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

/// copyFile over an existing file of the same size (bytes: the argument), again and again.
void BM_CopyFileOverwrite(benchmark::State& state) {
    const Scratch scratch;
    const VxString source = scratch.path("source.bin");
    const VxString target = scratch.path("target.bin");
    {
        bfs::ofstream out(detail::toNative(source), std::ios::binary);
        const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    VxFileSystem::copyFile(source, target, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(VxFileSystem::copyFile(source, target, true));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RemoveAll(benchmark::State& state) {
    const Scratch scratch;
    const VxString source = scratch.path("source");
    const VxString target = scratch.path("target");
    makeTree(source, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto options = onThreads(state);
    for (auto _ : state) {
        state.PauseTiming();
        VxFileSystem::copyFolderRecursively(source, target, false);
        state.ResumeTiming();
        benchmark::DoNotOptimize(VxFileSystem::removeAll(target, options));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// {files, folders, threads}: a tree and a flat folder, on the calling thread and on as many
// threads as the machine allows.
BENCHMARK(BM_CopyFolderRecursively)
    ->Args({5000, 250, 1})
    ->Args({5000, 250, 0})
    ->Args({5000, 1, 1})
    ->Args({5000, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CopyFolderRecursivelyOverwrite)
    ->Args({5000, 250, 1})
    ->Args({5000, 250, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CopyFileOverwrite)->Arg(4096)->Arg(64 << 20)->UseRealTime();
BENCHMARK(BM_RemoveAll)
    ->Args({5000, 250, 1})
    ->Args({5000, 250, 0})
    ->Args({5000, 1, 1})
    ->Args({5000, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
