// The optimum (optimum/) on benchmark projects, on one thread and on every
// hardware thread; the counters give states a second and bytes a state. With
// --levels FILE... it prints instead, per file, the decision states and the
// bytes counted after each level (how the memory grows with the level),
// within --memory-gb (default 12).
//
//   build/bench/optimum_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//   build/bench/optimum_bench --levels ../shared/datasets/PROJECTS_J60/J60_410.RCP

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "optimum/optimum.h"
#include "parallel/worker_count.h"
#include "parallel/worker_pool.h"
#include "tests/policy_fixture.h"

namespace srcpsp {
namespace {

void optimumOf(benchmark::State& state, const char* file, bool allThreads) {
  const std::string path = std::string(SRCPSP_SOURCE_DIR) + "/../shared/datasets/" + file;
  const Project project = testing::readProjectFile(path);
  if (project.activityCount == 0) return state.SkipWithError(("cannot read " + path).c_str());
  const auto pool = createWorkerPool(allThreads ? hardwareWorkers() : 1);
  OptimumResult r;
  for (auto _ : state) r = evaluateOptimum(project, OptimumLimits{4ull << 30}, pool.get());
  state.counters["states"] = static_cast<double>(r.totalStates);
  state.counters["states_per_s"] =
      benchmark::Counter(static_cast<double>(r.totalStates), benchmark::Counter::kIsRate);
  state.counters["bytes_per_state"] =
      static_cast<double>(r.peakBytes) / static_cast<double>(std::max(r.totalStates, 1LL));
}

BENCHMARK_CAPTURE(optimumOf, J30_1_one_thread, "PROJECTS_J30/J30_1.RCP", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(optimumOf, J30_118_one_thread, "PROJECTS_J30/J30_118.RCP", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(optimumOf, J30_118_all_threads, "PROJECTS_J30/J30_118.RCP", true)
    ->Unit(benchmark::kMillisecond);

int printLevels(int argc, char** argv) {
  double gigabytes = 12.0;
  const auto pool = createWorkerPool(hardwareWorkers());
  for (int a = 2; a < argc; ++a) {
    if (std::strcmp(argv[a], "--memory-gb") == 0 && a + 1 < argc) {
      gigabytes = std::atof(argv[++a]);
      continue;
    }
    const Project project = testing::readProjectFile(argv[a]);
    const OptimumResult r = evaluateOptimum(
        project, OptimumLimits{static_cast<std::uint64_t>(gigabytes * 1e9)}, pool.get());
    std::printf("%s %s states %lld largest %lld bytes %llu\n", argv[a], optimumStatusName(r.status),
                r.totalStates, r.largestLevel, static_cast<unsigned long long>(r.peakBytes));
    for (std::size_t k = 0; k < r.levelStates.size(); ++k)
      std::printf("  level %zu states %lld bytes %llu\n", k, r.levelStates[k],
                  static_cast<unsigned long long>(r.levelBytes[k]));
  }
  return 0;
}

}  // namespace
}  // namespace srcpsp

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--levels") == 0) return srcpsp::printLevels(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
