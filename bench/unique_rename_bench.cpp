// getUniqueFileRename in a folder of 100,000 files, 50,000 of them report.txt and
// report (1).txt to report (49999).txt, beside a flat listFiles of the same folder: the
// rename is one such listing plus a little work per file.
#include <VxFileSystem.h>
#include <VxUUID.h>

#include "internal/NativePath.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
namespace bfs = boost::filesystem;
namespace detail = Tavrin::Voxmere::Foundation::detail;

constexpr int kReports = 50000; // report.txt, report (1).txt, ... report (49999).txt
constexpr int kNotes = 25000;   // note K.txt: same extension, other stems
constexpr int kImages = 25000;  // image K.JPG: other extension

VxString g_folder;

void touch(const std::wstring& name) {
    bfs::ofstream stream(detail::toNative(VxFileSystem::combine(g_folder, name.c_str())));
    if (!stream)
        throw std::runtime_error("cannot create a benchmark file");
}

void makeFolder() {
    const VxString base = VxFileSystem::combine(VxFileSystem::tempPath(),
                                                (std::wstring(L"vx-unique-rename-bench-") +
                                                 Tavrin::Voxmere::Foundation::VxUUID().getWString())
                                                    .c_str());
    g_folder = base;
    bfs::create_directories(detail::toNative(base));
    touch(L"report.txt");
    for (int k = 1; k < kReports; ++k)
        touch(L"report (" + std::to_wstring(k) + L").txt");
    for (int k = 0; k < kNotes; ++k)
        touch(L"note " + std::to_wstring(k) + L".txt");
    for (int k = 0; k < kImages; ++k)
        touch(L"image " + std::to_wstring(k) + L".JPG");
}

void perFile(benchmark::State& state) {
    state.counters["per_file"] = benchmark::Counter(kReports + kNotes + kImages,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_ListFiles(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(VxFileSystem::listFiles(g_folder, false));
    perFile(state);
}

/// 75,000 stems fed to the namer, then report walks past report (1) to report (49999).
void BM_UniqueFileRename_Taken(benchmark::State& state) {
    const VxString wished = VxFileSystem::combine(g_folder, L"report.txt");
    const VxString expected = VxFileSystem::combine(
        g_folder, (L"report (" + std::to_wstring(kReports) + L").txt").c_str());
    for (auto _ : state) {
        const VxString answer = VxFileSystem::getUniqueFileRename(wished);
        if (answer != expected)
            state.SkipWithError("unexpected answer");
    }
    perFile(state);
}

/// No listed file has the extension: only the comparison per file.
void BM_UniqueFileRename_OtherExtension(benchmark::State& state) {
    const VxString wished = VxFileSystem::combine(g_folder, L"report.csv");
    for (auto _ : state)
        benchmark::DoNotOptimize(VxFileSystem::getUniqueFileRename(wished));
    perFile(state);
}

BENCHMARK(BM_ListFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniqueFileRename_Taken)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniqueFileRename_OtherExtension)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    try {
        makeFolder();
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "unique_rename_bench: %s\n", error.what());
        status = 1;
    }
    benchmark::Shutdown();
    boost::system::error_code ec;
    if (!g_folder.isEmpty())
        bfs::remove_all(detail::toNative(g_folder), ec);
    if (ec)
        std::fprintf(stderr, "unique_rename_bench: could not remove the benchmark folder\n");
    return status;
}
