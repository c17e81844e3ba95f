// The chains on the compact store: the exact chain (no merging) and the
// merged chain, on benchmark projects with the dialogue's policy for the
// answers 0.5 and 0.5, with one thread and with every hardware thread, and
// the dialogue's store on the same merged chain for comparison. The
// counters give states a second and bytes a state (the most the chain held
// over the states of its largest level: both live levels and the work).
//
//   build/bench/exact_chain_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//   build/bench/exact_chain_bench --benchmark_filter=J60      (the largest chains only)

#include <benchmark/benchmark.h>

#include <string>

#include "evaluation/exact_chain.h"
#include "evaluation/merged_chain.h"
#include "evaluation/state_generation.h"
#include "parallel/worker_count.h"
#include "parallel/worker_pool.h"
#include "tests/policy_fixture.h"

namespace srcpsp {
namespace {

enum class Chain { exact, merged, dialogueStore };

struct Workload {
  const char* file;  // under ../shared/datasets
  double switching, pairs;
};

std::unique_ptr<DrawnPolicy> policyOf(benchmark::State& state, const Workload& w) {
  const std::string path = std::string(SRCPSP_SOURCE_DIR) + "/../shared/datasets/" + w.file;
  Project project = testing::readProjectFile(path);
  if (project.activityCount == 0) state.SkipWithError(("cannot read " + path).c_str());
  if (project.activityCount == 0) return nullptr;
  return srcpsp::drawPolicy(std::move(project), Answers{w.switching, w.pairs});
}

void report(benchmark::State& state, long long states, long long largest, std::uint64_t bytes) {
  state.counters["states"] = static_cast<double>(states);
  state.counters["largestLevel"] = static_cast<double>(largest);
  state.counters["states/s"] = benchmark::Counter(static_cast<double>(states),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  if (bytes > 0) state.counters["bytes/state"] = static_cast<double>(bytes) / largest;
}

void chain(benchmark::State& state, Workload w, Chain kind, bool allThreads) {
  const auto policy = policyOf(state, w);
  if (!policy) return;
  WorkerPoolHandle pool = createWorkerPool(allThreads ? hardwareWorkers() : 1);
  const ChainLimits limits{100000000, 16ull << 30};
  long long states = 0, largest = 1;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    if (kind == Chain::exact) {
      const ExactChainResult r = evaluateExactChain(policy->tables, limits, pool.get());
      if (r.status != ChainStatus::ok) state.SkipWithError("the chain does not fit");
      states = r.totalStates, largest = r.largestLevel, bytes = r.peakBytes;
    } else {
      const MergedChainResult r = evaluateMergedChain(policy->tables, limits, pool.get());
      if (r.status != ChainStatus::ok) state.SkipWithError("the chain does not fit");
      states = r.totalStates, largest = r.largestLevel, bytes = r.peakBytes;
    }
  }
  report(state, states, largest, bytes);
}

// The merged chain on the dialogue's store, a level's capacity above the
// largest level.
void dialogueStore(benchmark::State& state, Workload w) {
  const auto policy = policyOf(state, w);
  if (!policy) return;
  const Project& p = policy->project;
  StateStore store;
  if (createStateStore(store, p.activityCount, p.resourceCount, policy->sets.blockCount, 4000000,
                       16ull << 30) != StoreCreation::created)
    return state.SkipWithError("the store does not fit");
  Generation g;
  for (auto _ : state) g = generateStates(store, policy->tables, nullptr);
  report(state, g.totalStates, g.largestLevel, 0);
}

constexpr Workload j30First{"PROJECTS_J30/J30_1.RCP", 0.5, 0.5};
constexpr Workload j30Widest{"PROJECTS_J30/J30_118.RCP", 0.5, 0.5};
constexpr Workload j60{"PROJECTS_J60/J60_2.RCP", 0.5, 0.5};

constexpr auto ms = benchmark::kMillisecond;
BENCHMARK_CAPTURE(chain, J30_1_exact_1thread, j30First, Chain::exact, false)->Unit(ms);
BENCHMARK_CAPTURE(chain, J30_1_exact_allThreads, j30First, Chain::exact, true)->Unit(ms);
BENCHMARK_CAPTURE(chain, J30_118_exact_1thread, j30Widest, Chain::exact, false)->Unit(ms);
BENCHMARK_CAPTURE(chain, J30_118_exact_allThreads, j30Widest, Chain::exact, true)->Unit(ms);
BENCHMARK_CAPTURE(chain, J30_118_merged_1thread, j30Widest, Chain::merged, false)->Unit(ms);
BENCHMARK_CAPTURE(dialogueStore, J30_118_merged_dialogueStore, j30Widest)->Unit(ms);
BENCHMARK_CAPTURE(chain, J60_2_exact_1thread, j60, Chain::exact, false)->Unit(ms)->Iterations(1);
BENCHMARK_CAPTURE(chain, J60_2_exact_allThreads, j60, Chain::exact, true)->Unit(ms)->Iterations(1);
BENCHMARK_CAPTURE(chain, J60_2_merged_allThreads, j60, Chain::merged, true)
    ->Unit(ms)
    ->Iterations(1);
BENCHMARK_CAPTURE(dialogueStore, J60_2_merged_dialogueStore, j60)->Unit(ms)->Iterations(1);

}  // namespace
}  // namespace srcpsp

BENCHMARK_MAIN();
