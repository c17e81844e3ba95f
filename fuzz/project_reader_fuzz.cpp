// libFuzzer target: a project file through the reader and every table built
// from it, with a fixed small policy, a short exact evaluation (under both
// keys) and a few simulated runs, through the case runner. Each fast path is
// held against its plain reference: the indexed state lookup against the
// scan, the simulation against its literal form; they must agree to the bit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "evaluation/state_generation.h"
#include "policy/drawn_policy.h"
#include "project/project_reader.h"
#include "runner/case_runner.h"
#include "tests/literal_simulation.h"

namespace {

using namespace srcpsp;

// The most states a level may hold. The runner and the reference generations must share it, since
// a different capacity could overflow at a different level and break the comparison.
constexpr int fuzzStateCapacity = 64;
constexpr std::uint64_t fuzzMemoryBudget = 64ull << 20;
constexpr int fuzzRuns = 8;

// abort ends the process, which libFuzzer reports as a crash together with the input; unlike
// assert, the check stays in builds with NDEBUG.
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
  // successorStart has one entry more than there are activities; its size must be settled here
  // before the next check reads entry n.
  require(p.successorCount.size() == n && p.successorStart.size() == n + 1, "successor tables");
  require(p.successorStart[n] == static_cast<int>(p.successorList.size()), "successor offsets");
  for (const int s : p.successorList) require(s >= 0 && s < p.activityCount, "successors in range");
}

void checkPrecedence(const PrecedenceRelations& relations) {
  // Strictly increasing, so a repeated predecessor fails as well; a list of none or one passes.
  for (const std::vector<int>& list : relations.transitivePredecessors)
    for (std::size_t k = 1; k < list.size(); ++k)
      require(list[k - 1] < list[k], "increasing predecessors");
}

std::uint64_t bitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Stricter than == on numbers, as 0.0 and -0.0 differ, but two NaNs agree whatever their bits,
// where == would say they differ.
bool sameFigure(double a, double b) {
  return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

// Generates the states afresh in a store of its own, so that two calls on one policy differ only
// in key and lookup. When the store cannot be created the result is a default Generation, the same
// for both calls.
Generation generateBriefly(const DrawnPolicy& policy, StateKey key, StateLookup lookup) {
  const Project& p = policy.project;
  StateStore store;
  if (createStateStore(store, p.activityCount, p.resourceCount, policy.sets.blockCount,
                       fuzzStateCapacity, fuzzMemoryBudget) != StoreCreation::created)
    return Generation{};
  GenerationScratch scratch =
      createGenerationScratch(p.activityCount, p.resourceCount, policy.sets.blockCount);
  const Generation g = generateStates(store, scratch, policy.tables, nullptr, {lookup, key});
  require(g.largestLevel <= fuzzStateCapacity, "levels within the capacity");
  return g;
}

void requireSameGeneration(const Generation& a, const Generation& b) {
  require(a.overflow == b.overflow && a.levels == b.levels && a.totalStates == b.totalStates,
          "the indexed lookup generates the levels of the scan");
  // After an overflow only the flag and the counts are compared, not the figures.
  if (a.overflow) return;
  require(sameFigure(a.reported.probability, b.reported.probability) &&
              sameFigure(a.reported.time, b.reported.time) &&
              sameFigure(a.stallProbability, b.stallProbability),
          "the indexed lookup reports what the scan reports");
}

// The case as the dialogue runs it, with the fast paths held against their
// references: the scan, and the literal simulation.
void checkCase(std::unique_ptr<DrawnPolicy> policy) {
  CaseLimits limits;
  limits.maxStates = fuzzStateCapacity;
  limits.simulationRuns = fuzzRuns;
  limits.memoryBudget = fuzzMemoryBudget;
  limits.stopAtFirstStop = false;
  CaseWorkspace workspace;
  const CaseOutcome outcome = evaluatePolicy(std::move(policy), workspace, limits);
  // The policy was moved into the runner and comes back inside the outcome, so from here on it is
  // read there.
  const DrawnPolicy& drawn = *outcome.policy;
  // The runner's own generation is held against a scan under finishedSet; the other key is
  // compared between two fresh generations below.
  if (outcome.merged != EvaluatorStatus::tooLarge)
    requireSameGeneration(outcome.generation,
                          generateBriefly(drawn, StateKey::finishedSet, StateLookup::plainScan));
  requireSameGeneration(
      generateBriefly(drawn, StateKey::finishedAndNotStarted, StateLookup::indexed),
      generateBriefly(drawn, StateKey::finishedAndNotStarted, StateLookup::plainScan));
  // A copy, because drawn is const and the simulation takes a source it can advance. The means can
  // agree to the bit only if both forms start from the same random state.
  RandomSource literal = drawn.source;
  const double reference = simulatePolicyLiteral(drawn.tables, literal, fuzzRuns);
  if (outcome.simulated.stalled)
    return require(std::isnan(reference), "a stall where the literal form stalls");
  require(sameFigure(outcome.simulated.meanMakespan, reference),
          "the simulated mean of the literal form");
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
  auto policy = drawPolicy(p, Answers{0.3, 0.3});
  checkPrecedence(policy->relations);
  require(static_cast<int>(policy->ssPairs.size()) <= p.activityCount, "at most n pairs");
  // A policy flagged endless gets the table checks above but is not evaluated. checkCase takes
  // ownership, so policy must not be used after the move.
  if (!policy->endless) checkCase(std::move(policy));
  return 0;
}
