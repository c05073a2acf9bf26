// Listing and measuring one flat folder of 10,000 small files, beside the dependency's
// directory iterator used the straightforward way; and the recursive listing of 100 folders
// of 200 empty files each, on the calling thread and on as many threads as the machine allows.
#include "internal/NativePath.h"

#include <VxFileSystem.h>
#include <VxUUID.h>

#include <benchmark/benchmark.h>

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <string>

namespace {

namespace bfs = boost::filesystem;
using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;

// Times the library's flat listing, folder size and recursive listing, and a hand-written
// directory_iterator loop as the yardstick for the flat one. The files come from two fixtures,
// FlatFolder and NestedTree, which folder() and tree() build on first use and which delete their
// files when the program exits. Each benchmark fetches its fixture before its timed loop, so
// building the files is not measured.
constexpr int kFiles = 10000;

/// A folder of kFiles files of 0 to 4 KiB, made once and removed at exit.
class FlatFolder {
public:
    FlatFolder() {
        // A fresh UUID in the name keeps two runs at the same time out of each other's folder.
        m_native =
            bfs::temp_directory_path() / (std::wstring(L"vxfs-listing-bench-") +
                                          Tavrin::Voxmere::Foundation::VxUUID().getWString());
        bfs::create_directories(m_native);
        const std::string payload(4096, 'x');
        for (int i = 0; i < kFiles; ++i) {
            bfs::ofstream out(m_native / ("file" + std::to_string(i) + ".dat"), std::ios::binary);
            // The sizes are scattered but the same in every run: file0 gets 0 bytes, file1 3822
            // (7919 - 4097), file2 3547. As 7919 and 4097 share no factor, the first 4097 files
            // take each size from 0 to 4096 once.
            out.write(payload.data(), static_cast<std::streamsize>((i * 7919) % 4097));
        }
        m_path = Tavrin::Voxmere::Foundation::detail::fromNative(m_native);
    }
    ~FlatFolder() {
        // The error_code overload reports a failed removal here instead of throwing out of a
        // destructor; the code is then ignored.
        boost::system::error_code ec;
        bfs::remove_all(m_native, ec);
    }
    // A copy would remove the shared folder when it is destroyed, while the original still uses
    // it.
    FlatFolder(const FlatFolder&) = delete;
    FlatFolder& operator=(const FlatFolder&) = delete;

    const VxString& path() const { return m_path; }
    const bfs::path& native() const { return m_native; }

private:
    bfs::path m_native;
    VxString m_path;
};

const FlatFolder& folder() {
    // The library may call a benchmark function several times to settle on an iteration count; the
    // static keeps those calls on one folder.
    static const FlatFolder instance;
    return instance;
}

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 200;

/// kFolders folders of kFilesPerFolder empty files, two levels deep, made once and removed at
/// exit.
class NestedTree {
public:
    NestedTree() {
        m_native =
            bfs::temp_directory_path() / (std::wstring(L"vxfs-listing-tree-bench-") +
                                          Tavrin::Voxmere::Foundation::VxUUID().getWString());
        for (int i = 0; i < kFolders; ++i) {
            // Ten outer folders hold ten inner ones each: i = 37 gives a7/b37. Files lie in the
            // inner folders alone.
            const bfs::path folder =
                m_native / ("a" + std::to_string(i % 10)) / ("b" + std::to_string(i));
            bfs::create_directories(folder);
            // Each stream is a temporary, opened and closed within its statement, which leaves an
            // empty file behind.
            for (int f = 0; f < kFilesPerFolder; ++f)
                bfs::ofstream(folder / ("f" + std::to_string(f) + ".dat"));
        }
        m_path = Tavrin::Voxmere::Foundation::detail::fromNative(m_native);
    }
    ~NestedTree() {
        boost::system::error_code ec;
        bfs::remove_all(m_native, ec);
    }
    NestedTree(const NestedTree&) = delete;
    NestedTree& operator=(const NestedTree&) = delete;

    const VxString& path() const { return m_path; }

private:
    bfs::path m_native;
    VxString m_path;
};

const NestedTree& tree() {
    static const NestedTree instance;
    return instance;
}

/// The recursive listFiles with VxTreeOptions::threads = state.range(0).
void listFilesRecursive(benchmark::State& state) {
    const VxString& path = tree().path();
    Tavrin::Voxmere::Foundation::VxTreeOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        const VxBuffer<VxString> files = VxFileSystem::listFiles(path, true, options);
        benchmark::DoNotOptimize(files.count());
    }
    // 100 * 200 = 20000 files per iteration, the figure in the registered name.
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

void listFiles(benchmark::State& state) {
    const VxString& path = folder().path();
    for (auto _ : state) {
        const VxBuffer<VxString> files = VxFileSystem::listFiles(path, false);
        benchmark::DoNotOptimize(files.count());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

/// The same list built with the dependency's iterator: status() per entry, each path
/// turned into text.
void dependencyIterator(benchmark::State& state) {
    const bfs::path& native = folder().native();
    // The folder's text and separator are put together once, so inside the loop each entry costs a
    // copy of this prefix and the conversion of its own name.
    const std::wstring prefix = std::wstring(folder().path().view()) + L"\\";
    for (auto _ : state) {
        VxBuffer<VxString> files;
        for (bfs::directory_iterator it(native), end; it != end; ++it) {
            if (it->status().type() != bfs::regular_file)
                continue;
            std::wstring text = prefix;
            const bfs::path name = it->path().filename();
            Tavrin::Voxmere::Foundation::detail::appendFromNative(text, name.c_str(),
                                                                  name.native().size());
            files.append(VxString(std::move(text)));
        }
        benchmark::DoNotOptimize(files.count());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void folderSize(benchmark::State& state) {
    const VxString& path = folder().path();
    for (auto _ : state) {
        unsigned long long total = 0;
        VxFileSystem::getFolderSize(path, total);
        benchmark::DoNotOptimize(total);
    }
    // The rate counts files, not bytes, so that it can be set beside the listing benchmarks.
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// The registered names spell out the file counts as text: a change to kFiles, kFolders or
// kFilesPerFolder has to be made in them by hand.
BENCHMARK(listFiles)->Name("listFiles/flat10000")->Unit(benchmark::kMillisecond);
BENCHMARK(dependencyIterator)
    ->Name("dependencyDirectoryIterator/flat10000")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(folderSize)->Name("getFolderSize/flat10000")->Unit(benchmark::kMillisecond);
// Wall time is used because the default, the CPU time of the main thread, would leave out work
// done on other threads and flatter the run with argument 0.
BENCHMARK(listFilesRecursive)
    ->Name("listFiles/recursive20000/threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
