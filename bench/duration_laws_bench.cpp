// Nanoseconds per completion of the prepared simulation on one worker under
// each duration law, with the row's stream, against the exponential from
// the same stream, on J30 and J120 projects with the policy the session
// draws for the answers 0.5 and 0.5. A summary of the ratios follows the
// table (medians where --benchmark_repetitions is given).
//
//   build/bench/duration_laws_bench --benchmark_repetitions=5
//   --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "project/duration_laws.h"
#include "simulation/simulation.h"
#include "tests/policy_fixture.h"

namespace srcpsp {
namespace {

const char* const laws[] = {
    "exp", "u1", "u2", "b1", "b2", "erlang:3", "gamma:0.5", "lognormal:0.5", "uniform:0.3"};

struct Workload {
  std::string name;
  std::unique_ptr<testing::BuiltPolicy> policy;
  SimulationPlan plan;
};

std::string datasetsDir() { return std::string(SRCPSP_SOURCE_DIR) + "/../shared/datasets"; }

// The policy of the file under law, or nothing where the file cannot be
// read or the law cannot hold for it.
std::unique_ptr<Workload> loadWorkload(const std::string& folder, const std::string& name,
                                       const char* law) {
  Project project = testing::readProjectFile(datasetsDir() + "/" + folder + "/" + name + ".RCP");
  if (project.activityCount < 2) return nullptr;
  auto workload = std::make_unique<Workload>();
  workload->name = name;
  workload->policy = testing::drawPolicy(std::move(project), 0.5, 0.5);
  std::string message;
  const auto chosen = parseDurationLaw(law, message);
  auto model =
      chosen ? durationModelFor(workload->policy->project, *chosen, message) : std::nullopt;
  if (!model) return nullptr;
  useDurations(*workload->policy, std::move(*model));
  prepareSimulation(workload->plan, workload->policy->tables, 1000000);
  return workload;
}

void timeRuns(benchmark::State& state, const Workload* workload) {
  if (!workload) return state.SkipWithError("cannot read the file, or the law cannot hold");
  const int n = workload->policy->tables.activityCount;
  const int runs = n > 64 ? 20000 : 100000;
  const DurationSource source = streamDurations(streamKey(1, workload->name, 0.5, 0.5, 1));
  SimulationWorkspace workspace;
  simulate(workload->plan, workspace, source, runs, nullptr);
  for (auto _ : state)
    benchmark::DoNotOptimize(simulate(workload->plan, workspace, source, runs, nullptr));
  state.counters["per completion"] =
      benchmark::Counter(static_cast<double>(runs) * state.iterations() * (n - 1),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The table, then per file each law's time per completion against exp's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((single || median) && !run.error_occurred && run.counters.count("per completion"))
        perCompletion_[run.run_name.function_name] = run.counters.at("per completion").value;
    }
  }
  void Finalize() override {
    for (const char* file : {"J30_1", "J120_1"}) {
      const double exp = perCompletion_["laws/" + std::string(file) + "/exp"];
      if (exp <= 0) continue;
      std::printf("%-7s", file);
      for (const char* law : laws) {
        const double t = perCompletion_["laws/" + std::string(file) + "/" + law];
        if (t > 0) std::printf("  %s %.2fx", law, t / exp);
      }
      std::printf("   (per completion against exp)\n");
    }
  }

 private:
  std::map<std::string, double> perCompletion_;
};

}  // namespace
}  // namespace srcpsp

int main(int argc, char** argv) {
  using namespace srcpsp;
  static std::vector<std::unique_ptr<Workload>> workloads;
  for (const auto& [folder, name] :
       {std::pair{"PROJECTS_J30", "J30_1"}, std::pair{"PROJECTS_J120", "J120_1"}}) {
    for (const char* law : laws) {
      workloads.push_back(loadWorkload(folder, name, law));
      benchmark::RegisterBenchmark(("laws/" + std::string(name) + "/" + law).c_str(), timeRuns,
                                   workloads.back().get())
          ->Unit(benchmark::kMillisecond);
    }
  }
  RatioReporter reporter;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
