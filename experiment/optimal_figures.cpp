#include "experiment/optimal_figures.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "optimum/decision_table.h"
#include "optimum/optimum.h"

namespace srcpsp {
namespace {

std::string writeTable(const DecisionTable& table, const std::string& folder,
                       const std::string& name) {
  const std::string path = folder + "/" + name + ".optimal";
  const std::string temporary = path + ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    writeDecisionTable(out, table, name);
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return "cannot write the decision table " + path;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (!error) return {};
  std::remove(temporary.c_str());
  return "cannot write the decision table " + path + ": " + error.message();
}

}  // namespace

OptimalFigures optimalFigures(const Project& project, std::uint64_t memory, WorkerPool* pool,
                              const std::string& tableFolder, const std::string& name) {
  OptimalFigures f;
  DecisionTable table;
  const auto start = std::chrono::steady_clock::now();
  const OptimumResult r =
      evaluateOptimum(project, OptimumLimits{memory}, pool, tableFolder.empty() ? nullptr : &table);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.status = optimumStatusName(r.status);
  f.states = r.totalStates;
  f.largestLevel = r.largestLevel;
  f.bytes = r.peakBytes;
  f.message = r.message;
  if (r.status == OptimumStatus::overflow)
    f.message = "Level " + std::to_string(r.levels) + " exceeds the memory allowed.";
  if (r.status != OptimumStatus::ok) return f;
  f.makespan = r.meanMakespan;
  f.standardDeviation = r.standardDeviation;
  if (!tableFolder.empty()) f.message = writeTable(table, tableFolder, name);
  return f;
}

}  // namespace srcpsp
