// libFuzzer target: a project file through the reader and every table built
// from it, with a fixed small policy, a short exact evaluation and a few
// simulated runs. Each fast path is held against its plain reference: the
// indexed state lookup against the scan, the simulation against its literal
// form; they must agree to the bit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "evaluation/evaluation_report.h"
#include "evaluation/state_generation.h"
#include "policy/policy_tables.h"
#include "policy/priority_list.h"
#include "policy/ss_pairs.h"
#include "policy/start_tables.h"
#include "project/activity_set.h"
#include "project/precedence.h"
#include "project/project_reader.h"
#include "project/rates.h"
#include "simulation/literal_simulation.h"
#include "simulation/simulation.h"

namespace {

using namespace srcpsp;

constexpr int fuzzStateCapacity = 64;
constexpr std::uint64_t fuzzMemoryBudget = 64ull << 20;
constexpr int fuzzRuns = 8;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

void checkRefusal(const ReadError& error) {
  require(error.line >= 1, "the message names a line from 1");
  require(!error.what.empty() && error.what.find('\n') == std::string::npos, "a one-line message");
}

void checkProject(const Project& p) {
  const std::size_t n = p.activityCount, K = p.resourceCount;
  require(p.availability.size() == K && p.duration.size() == n && p.requirement.size() == n * K,
          "tables of the read sizes");
  require(p.successorCount.size() == n && p.successorStart.size() == n + 1, "successor tables");
  require(p.successorStart[n] == static_cast<int>(p.successorList.size()), "successor offsets");
  for (const int s : p.successorList) require(s >= 0 && s < p.activityCount, "successors in range");
}

void checkPrecedence(const PrecedenceRelations& relations) {
  for (const std::vector<int>& list : relations.transitivePredecessors)
    for (std::size_t k = 1; k < list.size(); ++k)
      require(list[k - 1] < list[k], "increasing predecessors");
}

std::uint64_t bitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool sameFigure(double a, double b) {
  return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

struct Evaluation {
  Generation generation;
  EvaluationResult result;
};

Evaluation evaluateBriefly(StateStore& store, const Project& p, const StartRuleTables& tables,
                           StateLookup lookup) {
  Evaluation e;
  e.generation = generateStates(store, tables, nullptr, lookup);
  require(e.generation.largestLevel <= fuzzStateCapacity, "levels within the capacity");
  if (!e.generation.overflow) e.result = reportedState(store, e.generation.currentBuffer, p);
  return e;
}

void checkEvaluation(const Project& p, const ActivitySetTables& sets,
                     const StartRuleTables& tables) {
  StateStore store;
  if (createStateStore(store, p.activityCount, p.resourceCount, sets.blockCount, fuzzStateCapacity,
                       fuzzMemoryBudget) != StoreCreation::created)
    return;
  const Evaluation indexed = evaluateBriefly(store, p, tables, StateLookup::indexed);
  const Evaluation scanned = evaluateBriefly(store, p, tables, StateLookup::plainScan);
  require(indexed.generation.overflow == scanned.generation.overflow &&
              indexed.generation.levels == scanned.generation.levels &&
              indexed.generation.totalStates == scanned.generation.totalStates,
          "the indexed lookup generates the levels of the scan");
  require(sameFigure(indexed.result.probability, scanned.result.probability) &&
              sameFigure(indexed.result.time, scanned.result.time),
          "the indexed lookup reports what the scan reports");
}

void checkSimulation(const StartRuleTables& tables, const RandomSource& source) {
  RandomSource fast = source, literal = source;
  const SimulationResult result = simulatePolicy(tables, fast, fuzzRuns, 1);
  const double reference = simulatePolicyLiteral(tables, literal, fuzzRuns);
  if (result.stalled)
    return require(std::isnan(reference), "a stall where the literal form stalls");
  require(sameFigure(result.meanMakespan, reference), "the simulated mean of the literal form");
  require(fast.state == literal.state, "the simulation leaves the source as its literal form");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ProjectReading reading =
      readProject(std::string_view(reinterpret_cast<const char*>(data), size));
  if (reading.error) {
    checkRefusal(*reading.error);
    return 0;
  }
  const Project& p = reading.project;
  checkProject(p);
  const ActivitySetTables sets = buildActivitySetTables(p.activityCount);
  const std::vector<double> rate = computeRates(p);
  const PrecedenceRelations relations = buildPrecedenceRelations(p, sets);
  checkPrecedence(relations);
  RandomSource source;
  const PriorityDrawing drawing = drawPriorityList(p.activityCount, 0.3, source);
  const std::vector<SsPair> pairs =
      drawSsPairs(p, sets, relations, drawing.priorityList, 0.3, source);
  require(static_cast<int>(pairs.size()) <= p.activityCount, "at most n pairs");
  const PolicyTables policy = buildPolicyTables(p, sets, drawing.priorityList, pairs);
  const StartRuleTables tables = makeStartRuleTables(p, sets, rate, relations, policy);
  checkEvaluation(p, sets, tables);
  checkSimulation(tables, source);
  return 0;
}
