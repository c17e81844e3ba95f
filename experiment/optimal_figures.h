#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "optimum/optimum.h"
#include "parallel/worker_pool.h"
#include "project/duration_laws.h"
#include "project/project.h"

namespace srcpsp {

// The evaluator optimal: the optimum over every elementary policy, a figure
// of the project (not of a row's policy), computed once per file.
struct OptimalFigures {
  std::string status = "ok";  // ok, overflow, too-large, unsupported, not-markovian
  std::optional<double> makespan;
  std::optional<double> standardDeviation;
  long long states = 0, largestLevel = 0;
  std::uint64_t bytes = 0;
  double seconds = 0.0;
  std::string message;       // why the status is not ok, or tableProblem
  std::string tableProblem;  // why the decision table asked for could not be written
};

// The optimum of project under the law of its durations within memory
// bytes over the pool's threads (not-markovian where the optimum cannot
// take the law: chainTakes); with a table folder, the optimal policy's
// decision table goes to FOLDER/NAME.optimal (written whole under a
// temporary name, then renamed).
OptimalFigures optimalFigures(const Project& project, const ChosenLaw& law, std::uint64_t memory,
                              WorkerPool* pool, const std::string& tableFolder,
                              const std::string& name);

// The same with another run of the optimum than evaluateOptimum's (over
// MPI ranks: app/chain_main.cpp), the table, where one is asked, left to
// the caller.
using OptimumRun = OptimumResult (*)(const Project&, const DurationModel&, const OptimumLimits&,
                                     WorkerPool*, void* context);
OptimalFigures optimalFiguresWith(const Project& project, const ChosenLaw& law,
                                  std::uint64_t memory, WorkerPool* pool, OptimumRun run,
                                  void* context);

// Where f is ok, its table written to FOLDER/NAME.optimal (whole under a
// temporary name, then renamed); where it cannot be, f's message and
// tableProblem say why.
void writeOptimalTable(const DecisionTable& table, const std::string& folder,
                       const std::string& name, OptimalFigures& f);

// The folder of the decision tables made where it is missing; empty, or
// why it cannot be.
std::string prepareTableFolder(const std::string& folder);

// The figures of one file, computed by the first row that asks; the
// others wait for them.
struct FileOptimum {
  std::once_flag once;
  OptimalFigures figures;
};

}  // namespace srcpsp
