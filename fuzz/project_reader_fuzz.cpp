// libFuzzer target: a project file through the reader and every table built
// from it, with a fixed small policy and a short exact evaluation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

namespace {

using namespace srcpsp;

constexpr int fuzzStateCapacity = 64;
constexpr std::uint64_t fuzzMemoryBudget = 64ull << 20;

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
    for (std::size_t k = 1; k < list.size(); ++k) require(list[k - 1] < list[k], "increasing predecessors");
}

void evaluateBriefly(const Project& p, const ActivitySetTables& sets, const StartRuleTables& tables) {
  StateStore store;
  if (createStateStore(store, p.activityCount, p.resourceCount, sets.blockCount, fuzzStateCapacity,
                       fuzzMemoryBudget) != StoreCreation::created)
    return;
  const Generation generation = generateStates(store, tables, nullptr);
  require(generation.largestLevel <= fuzzStateCapacity, "levels within the capacity");
  if (!generation.overflow) reportedState(store, generation.currentBuffer, p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ProjectReading reading = readProject(std::string_view(reinterpret_cast<const char*>(data), size));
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
  const std::vector<SsPair> pairs = drawSsPairs(p, sets, relations, drawing.priorityList, 0.3, source);
  require(static_cast<int>(pairs.size()) <= p.activityCount, "at most n pairs");
  const PolicyTables policy = buildPolicyTables(p, sets, drawing.priorityList, pairs);
  const StartRuleTables tables = makeStartRuleTables(p, sets, rate, relations, policy);
  evaluateBriefly(p, sets, tables);
  return 0;
}
