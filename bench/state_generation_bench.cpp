// The merged chain on the dialogue's store, on benchmark projects and
// answers with wide levels, with the indexed findState and with the plain
// scan it replaces.
//
//   build/bench/state_generation_bench                       (all, about two minutes)
//   build/bench/state_generation_bench --benchmark_filter=-J120_559_plainScan

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "evaluation/evaluation_report.h"
#include "evaluation/state_generation.h"
#include "runner/case_runner.h"
#include "tests/policy_fixture.h"

namespace srcpsp {
namespace {

// A project of the benchmark data and the two policy answers.
struct Answers {
  const char* dataset;  // "J30" or "J120"
  int project;
  double switching, pairs;
};

std::string projectPath(const Answers& a) {
  return std::string(SRCPSP_SOURCE_DIR) + "/../shared/datasets/PROJECTS_" + a.dataset + "/" +
         a.dataset + "_" + std::to_string(a.project) + ".RCP";
}

std::unique_ptr<testing::BuiltPolicy> policyFor(benchmark::State& state, const Answers& a) {
  Project project = testing::readProjectFile(projectPath(a));
  if (project.activityCount == 0) {
    state.SkipWithError(("cannot read " + projectPath(a)).c_str());
    return nullptr;
  }
  return testing::drawPolicy(std::move(project), a.switching, a.pairs);
}

bool createStore(benchmark::State& state, StateStore& store, const testing::BuiltPolicy& p) {
  if (createStateStore(store, p.project.activityCount, p.project.resourceCount, p.sets.blockCount,
                       dialogueMaxStates, 1ull << 34) == StoreCreation::created)
    return true;
  state.SkipWithError("the state store does not fit");
  return false;
}

void reportLevels(benchmark::State& state, const Generation& g) {
  state.counters["largestLevel"] = g.largestLevel;
  state.counters["totalStates"] = static_cast<double>(g.totalStates);
  state.counters["states/s"] = benchmark::Counter(static_cast<double>(g.totalStates),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  if (g.overflow) state.SkipWithError("the answers overflow a level");
}

// generateStates alone, on a store created once.
void generation(benchmark::State& state, Answers a, StateLookup lookup) {
  const auto policy = policyFor(state, a);
  StateStore store;
  if (!policy || !createStore(state, store, *policy)) return;
  const Project& p = policy->project;
  GenerationScratch scratch =
      createGenerationScratch(p.activityCount, p.resourceCount, policy->sets.blockCount);
  Generation g;
  for (auto _ : state) {
    g = generateStates(store, scratch, policy->tables, nullptr, GenerationOptions{lookup});
    benchmark::DoNotOptimize(g);
  }
  reportLevels(state, g);
}

// What a run does from the store's creation to the printed report: the
// dialogue's case without its simulation.
void wholeEvaluation(benchmark::State& state, Answers a) {
  const auto policy = policyFor(state, a);
  if (!policy) return;
  CaseLimits limits;
  limits.memoryBudget = 1ull << 34;
  limits.evaluators.sim = false;
  CaseRequest request;
  request.answers = srcpsp::Answers{a.switching, a.pairs};
  Generation g;
  for (auto _ : state) {
    CaseWorkspace workspace;
    std::ostringstream out;
    CaseHooks hooks;
    hooks.progress = &out;
    hooks.mergedEvaluated = [&](const Generation& done) {
      printEvaluationReport(out, policy->project, done.reported);
    };
    const CaseOutcome outcome = runCase(policy->project, request, workspace, limits, hooks);
    g = outcome.generation;
    benchmark::DoNotOptimize(out.str().data());
  }
  reportLevels(state, g);
}

// The J30 answers with the widest levels found (no J30 policy can exceed
// 8178 states a level: that is the most sets closed under predecessors of
// one size in any J30 project), and J120 answers past 50,000 states a level
// that do not overflow. The plain scan of the J120 case takes minutes.
constexpr Answers j30Widest{"J30", 118, 0.3, 0.01};    // largest level 8178, 71512 states
constexpr Answers j30Second{"J30", 73, 0.1, 0.01};     // 7178, 62000
constexpr Answers j120Over50k{"J120", 559, 0.1, 0.5};  // 56633, 1.70 million
constexpr Answers j120Widest{"J120", 553, 0.5, 0.5};   // 97690, 2.35 million

constexpr auto ms = benchmark::kMillisecond;
BENCHMARK_CAPTURE(generation, J30_118_indexed, j30Widest, StateLookup::indexed)->Unit(ms);
BENCHMARK_CAPTURE(generation, J30_118_plainScan, j30Widest, StateLookup::plainScan)
    ->Unit(ms)
    ->Iterations(3);
BENCHMARK_CAPTURE(generation, J30_73_indexed, j30Second, StateLookup::indexed)->Unit(ms);
BENCHMARK_CAPTURE(wholeEvaluation, J30_118, j30Widest)->Unit(ms);
BENCHMARK_CAPTURE(generation, J120_559_indexed, j120Over50k, StateLookup::indexed)->Unit(ms);
BENCHMARK_CAPTURE(generation, J120_553_indexed, j120Widest, StateLookup::indexed)->Unit(ms);
BENCHMARK_CAPTURE(generation, J120_559_plainScan, j120Over50k, StateLookup::plainScan)
    ->Unit(ms)
    ->Iterations(1);

}  // namespace
}  // namespace srcpsp

BENCHMARK_MAIN();
