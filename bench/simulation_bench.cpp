// Simulated runs per second and nanoseconds per completion of a prepared
// simulation (the plan made and the workspace used once before the timing)
// with one worker and with a pool of every hardware thread, the kernel as
// prepareSimulation chooses it, against the plain loop of simulatePolicyLiteral, on J30, J60 and
// J120 projects with the policy the session draws for the answers 0.5 and 0.5; and the time the
// preparation takes (run tables and pilot), for a job of the program's run count. A summary of the
// speed-ups follows the table (medians when --benchmark_repetitions is given; interleaved
// repetitions spread a slower spell of a shared machine over all timings).
//
//   build/bench/simulation_bench --benchmark_repetitions=7
//   --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "parallel/worker_count.h"
#include "parallel/worker_pool.h"
#include "simulation/simulation.h"
#include "tests/literal_simulation.h"
#include "tests/policy_fixture.h"

namespace srcpsp {
namespace {

enum class Variant { literal, oneWorker, allWorkers };

bool onAllWorkers(Variant v) { return v == Variant::allWorkers; }

// The program's run count.
constexpr long long programRuns = 1000000;

struct Workload {
  std::string name;  // J30_1, ...
  std::unique_ptr<testing::BuiltPolicy> policy;
  SimulationPlan plan;  // for programRuns
};

std::string datasetsDir() { return std::string(SRCPSP_SOURCE_DIR) + "/../shared/datasets"; }

Workload loadWorkload(const std::string& folder, const std::string& name) {
  Project project = testing::readProjectFile(datasetsDir() + "/" + folder + "/" + name + ".RCP");
  if (project.activityCount < 2) return Workload{name, nullptr, {}};
  Workload workload{name, testing::drawPolicy(std::move(project), 0.5, 0.5), {}};
  prepareSimulation(workload.plan, workload.policy->tables, programRuns);
  return workload;
}

// Runs per timed iteration: the program's full count where threads share it,
// fewer where one thread does them all.
int runsPerIteration(Variant variant, int activityCount) {
  if (onAllWorkers(variant)) return programRuns;
  return activityCount > 64 ? 20000 : 100000;
}

bool readable(benchmark::State& state, const Workload* workload) {
  if (workload->policy) return true;
  state.SkipWithError(("cannot read " + workload->name + " under " + datasetsDir()).c_str());
  return false;
}

void timeRuns(benchmark::State& state, Workload* workload, Variant variant) {
  if (!readable(state, workload)) return;
  const StartRuleTables& tables = workload->policy->tables;
  const int runs = runsPerIteration(variant, tables.activityCount);
  const WorkerPoolHandle pool = createWorkerPool(onAllWorkers(variant) ? hardwareWorkers() : 1);
  SimulationWorkspace workspace;
  const DurationSource source = dialogueDurations(workload->policy->source);
  const SimulationPlan& plan = workload->plan;
  if (variant != Variant::literal) simulate(plan, workspace, source, runs, pool.get());
  for (auto _ : state) {
    RandomSource literalSource = workload->policy->source;
    const double mean = variant == Variant::literal
                            ? simulatePolicyLiteral(tables, literalSource, runs)
                            : simulate(plan, workspace, source, runs, pool.get()).meanMakespan;
    benchmark::DoNotOptimize(mean);
  }
  // Every activity of these projects precedes the end activity: a run
  // completes n - 1 activities, the end activity included.
  const double totalRuns = static_cast<double>(runs) * state.iterations();
  state.counters["runs/s"] = benchmark::Counter(totalRuns, benchmark::Counter::kIsRate);
  state.counters["per completion"] =
      benchmark::Counter(totalRuns * (tables.activityCount - 1),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The plan of a job of the program's run count, pilot included.
void timePreparation(benchmark::State& state, const Workload* workload) {
  if (!readable(state, workload)) return;
  for (auto _ : state) {
    SimulationPlan plan;
    prepareSimulation(plan, workload->policy->tables, programRuns);
    benchmark::DoNotOptimize(plan.tables.kernel);
  }
}

// What the summary needs of one benchmark: runs per second of wall time,
// the CPU time (of the whole process for all workers) per wall time, and
// the wall time of an iteration.
struct Figures {
  double runsPerSecond = 0.0;
  double cpuPerWall = 0.0;
  double seconds = 0.0;
};

// The console table, then per project the two speed-ups the simulation is
// held to, from the medians (or the single measurement). On a machine
// shared with other work the workers get fewer cores than there are: the
// summary also gives the cores they had (process CPU time over wall time)
// and the CPU time a run took with all workers against one.
class SpeedupReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((single || median) && !run.error_occurred)
        figures_[run.run_name.function_name] =
            Figures{run.counters.count("runs/s") ? run.counters.at("runs/s").value : 0.0,
                    run.GetAdjustedCPUTime() / run.GetAdjustedRealTime(),
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit)};
    }
  }
  void Finalize() override {
    const int threads = hardwareWorkers();
    for (const Workload* workload : workloads_) {
      const std::string& project = workload->name;
      const Figures literal = of(project, "literal"), one = of(project, "workers:1"),
                    all = of(project, "workers:all"), prepared = of("prepare/" + project);
      if (literal.runsPerSecond <= 0 || one.runsPerSecond <= 0 || all.runsPerSecond <= 0) continue;
      std::printf(
          "%-9s one worker / literal: %5.2fx (target 3x)   all %d workers / one worker: %5.2fx "
          "(target 0.8 x the %.1f cores they had: %.1fx); CPU per run %.2fx one worker's; "
          "preparing took %.3f ms, %.2f%% of the runs on all workers\n",
          project.c_str(), one.runsPerSecond / literal.runsPerSecond, threads,
          all.runsPerSecond / one.runsPerSecond, all.cpuPerWall, 0.8 * all.cpuPerWall,
          all.cpuPerWall / all.runsPerSecond / (one.cpuPerWall / one.runsPerSecond),
          1e3 * prepared.seconds, 100.0 * prepared.seconds / all.seconds);
    }
  }
  void addWorkload(const Workload* workload) { workloads_.push_back(workload); }

 private:
  Figures of(const std::string& project, const char* variant) const {
    return of("simulation/" + project + "/" + variant);
  }
  Figures of(const std::string& name) const {
    const auto found = figures_.find(name);
    return found == figures_.end() ? Figures{} : found->second;
  }
  std::map<std::string, Figures> figures_;
  std::vector<const Workload*> workloads_;
};

}  // namespace
}  // namespace srcpsp

int main(int argc, char** argv) {
  using namespace srcpsp;
  static std::vector<Workload> workloads;
  for (const char* name : {"J30_1", "J30_250"})
    workloads.push_back(loadWorkload("PROJECTS_J30", name));
  // The widest J60 project: 22 activities of which no two are joined by a
  // path of precedences, the most of any J60 file (J60 59, 89 and 154 have
  // as many).
  workloads.push_back(loadWorkload("PROJECTS_J60", "J60_56"));
  for (const char* name : {"J120_1", "J120_300"})
    workloads.push_back(loadWorkload("PROJECTS_J120", name));

  SpeedupReporter reporter;
  const std::pair<Variant, const char*> variants[] = {{Variant::literal, "literal"},
                                                      {Variant::oneWorker, "workers:1"},
                                                      {Variant::allWorkers, "workers:all"}};
  for (Workload& workload : workloads) {
    reporter.addWorkload(&workload);
    for (const auto& [variant, label] : variants)
      benchmark::RegisterBenchmark(("simulation/" + workload.name + "/" + label).c_str(), timeRuns,
                                   &workload, variant)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark(("prepare/" + workload.name).c_str(), timePreparation, &workload)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
