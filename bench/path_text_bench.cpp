// Path text: parentPath, filename, extension and combine against the same operations of
// boost::filesystem::path and std::filesystem::path.
//
// Every variant goes from a string to a string, as the facade does from VxString to
// VxString: ours from a VxString to a VxString; each peer builds its path from a string and
// hands back the path it computes (which holds the result string). The peers' grammar on this
// host is POSIX, so they get the text with "/" as its separator (C:/Users/..., //server/...),
// so that they take apart as many elements as ours does with "\". The "native" peers take
// std::string (their native text on POSIX, no conversion); the "wide" ones take and give
// std::wstring, converting to and from their native text as a caller with wide text must.
//
// Each benchmark runs the whole fixed set of 24 paths (12 Windows-style, 12 POSIX-style, 40
// to 120 characters) per iteration; "per_path" is the time for one path.
#include <VxFileSystem.h>

#include <benchmark/benchmark.h>

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
namespace bfs = boost::filesystem;
namespace sfs = std::filesystem;

// Times four path operations on one shared set of texts, in five variants each. samples() turns
// this table into the forms the variants take and splits each path at its last separator for
// combine. Each benchmark passes a small lambda to runOurs, runNative or runWide, which applies it
// to the whole set in every iteration and reports through perPath. An entry added here must be
// plain ASCII and hold at least one separator, because widen and the split rely on it.
const char* const kPaths[] = {
    // Windows-style
    R"(C:\Users\amelia.hartmann\Documents\Reports\2024\quarterly-summary.docx)",
    R"(C:\Program Files\Voxmere Studio\plugins\audio\reverb-hall.dll)",
    R"(D:\Projects\tavrin\build\RelWithDebInfo\bin\vxfs-tool.exe)",
    R"(C:\Users\amelia.hartmann\AppData\Local\Temp\{6F9619FF-8B86-D011-B42D-00C04FC964FF}\probe.tmp)",
    R"(\\fileserver\shared\Engineering\Drawings\Archive\2019\interface-v2.pdf)",
    R"(C:\ProgramData\Voxmere\Cache\thumbnails\large\0a\0a7f3c9e2b41d5f8.png)",
    R"(E:\Media\Photos\2023-07 Holiday\Italy\Florence\IMG_20230714_183022.JPG)",
    R"(C:\Windows\System32\DriverStore\FileRepository\netwtw08.inf_amd64_1a2b3c4d\netwtw08.sys)",
    R"(D:\src\libraries\boost_1_81_0\boost\filesystem\detail\path_traits.hpp)",
    R"(C:\Users\amelia.hartmann\Desktop\notes.txt)",
    R"(C:\Users\amelia.hartmann\source\repos\Voxmere.Foundation\src\internal\PathGrammar.cpp)",
    R"(C:\Users\amelia.hartmann\OneDrive - Voxmere Ltd\Shared Documents\Finance\Budget Planning\FY2025 Budget Draft v3.xlsx)",
    // POSIX-style
    "/home/amelia/Documents/Reports/2024/quarterly-summary.odt",
    "/usr/lib/x86_64-linux-gnu/libboost_filesystem.so.1.81.0",
    "/home/amelia/projects/tavrin/build/RelWithDebInfo/bin/vxfs",
    "/tmp/vxtest-6f9619ff-8b86-d011-b42d-00c04fc964ff/probe.tmp",
    "/var/lib/docker/overlay2/3f2a9c1e7b6d5a4f/diff/etc/nginx/nginx.conf",
    "/home/amelia/.cache/thumbnails/large/0a7f3c9e2b41d5f8c6e0a1b2c3d4e5f6.png",
    "/media/amelia/USB-STICK/Photos/2023-07 Holiday/IMG_20230714_183022.jpg",
    "/usr/share/doc/libbenchmark-dev/examples/benchmark_main.cc",
    "/opt/voxmere/studio/plugins/audio/reverb-hall.so",
    "/etc/systemd/system/multi-user.target.wants/ssh.service",
    "/home/amelia/source/voxmere-foundation/src/internal/PathGrammar.cpp",
    "/srv/backup/daily/2024/12/31/home/amelia/Documents/Projects/Archive/"
    "tavrin-vxfs-release-notes-v0.1.0.tar.gz",
};

// Each byte becomes one wide character, which is right for ASCII alone: a letter that takes two
// bytes in UTF-8 would come out as two characters.
std::wstring widen(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Works on its own copy of the text. The POSIX-style paths hold no backslash and come back
// unchanged.
std::string withSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

/// One path of the set in every form the variants take, and its split for combine.
struct Sample {
    // Keeps the separators of the table, so the Windows-style half still has its backslashes here.
    VxString ours;
    std::string native; ///< with "/" separators
    std::wstring wide;  ///< with "/" separators
    // The text before and after the last separator. The separator itself is in neither, so combine
    // has to supply it.
    VxString oursFolder, oursName;
    std::string nativeFolder, nativeName;
    std::wstring wideFolder, wideName;
};

const std::vector<Sample>& samples() {
    // Built at the first call and kept until the program ends, so all variants read the same
    // strings and the returned reference stays valid.
    static const std::vector<Sample> all = [] {
        std::vector<Sample> made;
        for (const char* path : kPaths) {
            const std::string text(path);
            // Either separator counts, whichever comes last:
            // D:\Projects\tavrin\build\RelWithDebInfo\bin\vxfs-tool.exe splits into the folder
            // ending in \bin and the name vxfs-tool.exe. Without a separator both parts would be
            // the whole text, as npos + 1 wraps to 0.
            const std::size_t cut = text.find_last_of("\\/");
            const std::string folder = text.substr(0, cut);
            const std::string name = text.substr(cut + 1);
            Sample sample;
            sample.ours = VxString(widen(text));
            sample.native = withSlashes(text);
            sample.wide = widen(sample.native);
            sample.oursFolder = VxString(widen(folder));
            sample.oursName = VxString(widen(name));
            sample.nativeFolder = withSlashes(folder);
            // What follows the last separator cannot contain one, so there is nothing to replace.
            sample.nativeName = name;
            sample.wideFolder = widen(sample.nativeFolder);
            sample.wideName = widen(name);
            made.push_back(std::move(sample));
        }
        return made;
    }();
    return all;
}

void perPath(benchmark::State& state) {
    // The rate flag multiplies the 24 paths by the iterations and divides by the time; kInvert
    // turns paths per second into seconds per path. An iteration of 4.8 microseconds thus shows as
    // 200 ns.
    state.counters["per_path"] = benchmark::Counter(static_cast<double>(samples().size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// The operation is a template parameter, so the compiler sees which lambda it calls and can inline
// it, with no indirect call added to the time. The result is created and destroyed inside the
// loop, so both costs count, as they do in the two runners below.
template <typename Operation> void runOurs(benchmark::State& state, Operation operation) {
    for (auto _ : state) {
        for (const Sample& sample : samples()) {
            const VxString result = operation(sample);
            // Using the text keeps the compiler from dropping a result that nothing else reads.
            benchmark::DoNotOptimize(result.getWString());
        }
    }
    perPath(state);
}

// Path comes first because the callers name it, as in runNative<bfs::path>, while Operation is
// deduced from the lambda. One body serves both libraries, since both path types offer native().
template <typename Path, typename Operation>
void runNative(benchmark::State& state, Operation operation) {
    for (auto _ : state) {
        for (const Sample& sample : samples()) {
            const Path result = operation(sample);
            // native() refers to the string the path already holds, so looking at it adds neither
            // a copy nor a conversion.
            benchmark::DoNotOptimize(result.native().data());
        }
    }
    perPath(state);
}

// Needs no Path parameter: the operations end in wstring(), so the result has the same type
// whichever library computed it.
template <typename Operation> void runWide(benchmark::State& state, Operation operation) {
    for (auto _ : state) {
        for (const Sample& sample : samples()) {
            const std::wstring result = operation(sample);
            benchmark::DoNotOptimize(result.data());
        }
    }
    perPath(state);
}

// --- parentPath -------------------------------------------------------------------------

void ParentPath_Ours(benchmark::State& state) {
    runOurs(state, [](const Sample& s) { return VxFileSystem::parentPath(s.ours); });
}
void ParentPath_BoostNative(benchmark::State& state) {
    // The sample is const, so the path copies its text and leaves it intact for the next
    // iteration.
    runNative<bfs::path>(state, [](const Sample& s) { return bfs::path(s.native).parent_path(); });
}
void ParentPath_StdNative(benchmark::State& state) {
    runNative<sfs::path>(state, [](const Sample& s) { return sfs::path(s.native).parent_path(); });
}
void ParentPath_BoostWide(benchmark::State& state) {
    // One timed call makes a path from the wide text, a second path for the parent and then the
    // wide result.
    runWide(state, [](const Sample& s) { return bfs::path(s.wide).parent_path().wstring(); });
}
void ParentPath_StdWide(benchmark::State& state) {
    runWide(state, [](const Sample& s) { return sfs::path(s.wide).parent_path().wstring(); });
}

// --- filename -----------------------------------------------------------------------------

void Filename_Ours(benchmark::State& state) {
    runOurs(state, [](const Sample& s) { return VxFileSystem::filename(s.ours); });
}
void Filename_BoostNative(benchmark::State& state) {
    runNative<bfs::path>(state, [](const Sample& s) { return bfs::path(s.native).filename(); });
}
void Filename_StdNative(benchmark::State& state) {
    // No sample ends in a separator, a case in which std returns an empty name, so there is a real
    // last element to find in each.
    runNative<sfs::path>(state, [](const Sample& s) { return sfs::path(s.native).filename(); });
}
void Filename_BoostWide(benchmark::State& state) {
    runWide(state, [](const Sample& s) { return bfs::path(s.wide).filename().wstring(); });
}
void Filename_StdWide(benchmark::State& state) {
    runWide(state, [](const Sample& s) { return sfs::path(s.wide).filename().wstring(); });
}

// --- extension ----------------------------------------------------------------------------

void Extension_Ours(benchmark::State& state) {
    runOurs(state, [](const Sample& s) { return VxFileSystem::extension(s.ours); });
}
void Extension_BoostNative(benchmark::State& state) {
    runNative<bfs::path>(state, [](const Sample& s) { return bfs::path(s.native).extension(); });
}
void Extension_StdNative(benchmark::State& state) {
    // Only the last dot of the last element counts: the path ending in .tar.gz gives .gz, the dot
    // in /home/amelia/.cache plays no part, and the one ending in bin/vxfs gives an empty path.
    runNative<sfs::path>(state, [](const Sample& s) { return sfs::path(s.native).extension(); });
}
void Extension_BoostWide(benchmark::State& state) {
    runWide(state, [](const Sample& s) { return bfs::path(s.wide).extension().wstring(); });
}
void Extension_StdWide(benchmark::State& state) {
    runWide(state, [](const Sample& s) { return sfs::path(s.wide).extension().wstring(); });
}

// --- combine ------------------------------------------------------------------------------

void Combine_Ours(benchmark::State& state) {
    runOurs(state, [](const Sample& s) { return VxFileSystem::combine(s.oursFolder, s.oursName); });
}
void Combine_BoostNative(benchmark::State& state) {
    runNative<bfs::path>(state,
                         [](const Sample& s) { return bfs::path(s.nativeFolder) / s.nativeName; });
}
void Combine_StdNative(benchmark::State& state) {
    // The operator takes two paths, so the name becomes a temporary path as well, and that is
    // timed too. A name that began with a separator would replace the folder instead of being
    // appended; the split in samples() rules that out.
    runNative<sfs::path>(state,
                         [](const Sample& s) { return sfs::path(s.nativeFolder) / s.nativeName; });
}
// Folder and name are each converted from wide text and the joined path is converted back: three
// conversions, against two in the other wide variants.
void Combine_BoostWide(benchmark::State& state) {
    runWide(state,
            [](const Sample& s) { return (bfs::path(s.wideFolder) / s.wideName).wstring(); });
}
void Combine_StdWide(benchmark::State& state) {
    runWide(state,
            [](const Sample& s) { return (sfs::path(s.wideFolder) / s.wideName).wstring(); });
}

} // namespace

// Benchmarks run in the order of registration, so the five variants of an operation stand together
// in the output. The function names become the benchmark names, and a filter such as
// --benchmark_filter=Combine_ picks out one group.
BENCHMARK(ParentPath_Ours);
BENCHMARK(ParentPath_BoostNative);
BENCHMARK(ParentPath_StdNative);
BENCHMARK(ParentPath_BoostWide);
BENCHMARK(ParentPath_StdWide);
BENCHMARK(Filename_Ours);
BENCHMARK(Filename_BoostNative);
BENCHMARK(Filename_StdNative);
BENCHMARK(Filename_BoostWide);
BENCHMARK(Filename_StdWide);
BENCHMARK(Extension_Ours);
BENCHMARK(Extension_BoostNative);
BENCHMARK(Extension_StdNative);
BENCHMARK(Extension_BoostWide);
BENCHMARK(Extension_StdWide);
BENCHMARK(Combine_Ours);
BENCHMARK(Combine_BoostNative);
BENCHMARK(Combine_StdNative);
BENCHMARK(Combine_BoostWide);
BENCHMARK(Combine_StdWide);

// Expands to the definition of main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
