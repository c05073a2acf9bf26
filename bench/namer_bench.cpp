// VxUniqueNamer: n requests on one namer. A name's counter remembers where its last search
// ended, so the time per request grows only with the logarithm of the table's size.
#include <VxUniqueNamer.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Tavrin::Voxmere::Foundation::VxUniqueNamer;

void perRequest(benchmark::State& state, std::int64_t requests) {
    state.counters["per_request"] = benchmark::Counter(
        static_cast<double>(requests),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/// n requests for one name: report, report (1), ..., report (n-1).
void BM_OneNameRepeatedly(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const std::wstring name = L"report";
    for (auto _ : state) {
        std::optional<VxUniqueNamer> namer(std::in_place);
        for (std::int64_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(namer->add(name));
        state.PauseTiming();
        namer.reset();
        state.ResumeTiming();
    }
    perRequest(state, n);
}

/// n different names, each asked for once (how a folder's stems seed a namer).
void BM_DistinctNames(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    std::vector<std::wstring> names;
    for (std::int64_t i = 0; i < n; ++i)
        names.push_back(L"file " + std::to_wstring(i * 7919 % n));
    for (auto _ : state) {
        std::optional<VxUniqueNamer> namer(std::in_place);
        for (const std::wstring& name : names)
            benchmark::DoNotOptimize(namer->add(name));
        state.PauseTiming();
        namer.reset();
        state.ResumeTiming();
    }
    perRequest(state, n);
}

/// A namer seeded with report, report (1), ..., report (n-1), each asked for directly,
/// then one request for report: its search walks past all n taken numbers once.
void BM_SeededNumbersThenOneRequest(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    std::vector<std::wstring> names{L"report"};
    for (std::int64_t i = 1; i < n; ++i)
        names.push_back(L"report (" + std::to_wstring(i) + L")");
    for (auto _ : state) {
        std::optional<VxUniqueNamer> namer(std::in_place);
        for (const std::wstring& name : names)
            namer->add(name);
        benchmark::DoNotOptimize(namer->add(L"report"));
        state.PauseTiming();
        namer.reset();
        state.ResumeTiming();
    }
    perRequest(state, n + 1);
}

BENCHMARK(BM_OneNameRepeatedly)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistinctNames)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeededNumbersThenOneRequest)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
