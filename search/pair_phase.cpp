#include "search/pair_phase.h"

#include <algorithm>

#include "search/moves.h"

namespace srcpsp {
namespace {

constexpr int neighbourAttempts = 16;  // draws of moves per neighbour wanted
constexpr int barrenKicks = 16;        // kicks in a row met before, then the end
constexpr int pairRunFactor = 4;       // runs of a block: so many times the fitness's

// Pairs (ss) or arcs (pp) added and dropped, 6 : 4.
MoveKind pairMove(SearchStream& stream, PolicyClass policyClass) {
  const bool add = drawBelow(stream, 10) < 6;
  if (policyClass == PolicyClass::pp) return add ? MoveKind::addArc : MoveKind::removeArc;
  return add ? MoveKind::addPair : MoveKind::removePair;
}

void pairNeighbours(SearchState& state, const Candidate& current, int wanted,
                    std::vector<Candidate>& batch, std::vector<CandidateKey>& keys) {
  batch.clear(), keys.clear();
  for (int attempt = 0;
       attempt < neighbourAttempts * wanted && static_cast<int>(batch.size()) < wanted; ++attempt) {
    Candidate next = current;
    if (applyMove(state.space, next, pairMove(state.stream, current.policyClass), state.stream))
      addNew(state, std::move(next), batch, keys);
  }
}

// The current with several pair moves; false where every kick was met before.
bool pairKick(SearchState& state, const Candidate& current, std::vector<Candidate>& batch,
              std::vector<CandidateKey>& keys) {
  for (int attempt = 0, strength = 2; attempt < barrenKicks; ++attempt, ++strength) {
    batch.clear(), keys.clear();
    Candidate kicked = current;
    for (int m = 0; m < strength; ++m)
      applyMove(state.space, kicked, pairMove(state.stream, current.policyClass), state.stream);
    if (addNew(state, std::move(kicked), batch, keys)) return true;
  }
  return false;
}

FitnessSettings blockFitness(const SearchState& state, int block) {
  FitnessSettings fitness = state.fitness;
  if (fitness.kind == FitnessKind::simulated) fitness.runsPerEvaluation *= pairRunFactor;
  if (block > 0)
    fitness.durations = fitnessBlockKey(state.settings.seed, state.settings.streamName, block);
  return fitness;
}

// Whether the challenger beats the current on one more block.
bool confirmed(SearchState& state, const Candidate& current, const Candidate& challenger,
               int block) {
  const std::vector<double> values =
      judgeAgain(state, blockFitness(state, block), {current, challenger});
  return values[1] < values[0];
}

}  // namespace

bool secondPartOpen(const SearchSpace& space, PolicyClass policyClass) {
  if (policyClass == PolicyClass::pp) return !space.conflictList.empty();
  return classHasPairs(policyClass) && !space.pairableList.empty();
}

Candidate pairPhase(SearchState& state, const Candidate& start, double startValue, int firstBlock) {
  Candidate current = start;
  if (!secondPartOpen(state.space, current.policyClass)) return current;
  const bool blocks = runsPerEvaluation(state) > 0;
  // Where schedules bound the budget, each candidate takes pairRunFactor
  // evaluations' runs; the current and the confirmation's two besides.
  const int factor = blocks && effectiveBudget(state.settings).schedules > 0 ? pairRunFactor : 1;
  const int extra = blocks ? 3 : 0;  // the current, and the confirmation's two
  std::vector<Candidate> batch;
  std::vector<CandidateKey> keys;
  double currentValue = startValue;
  for (int block = firstBlock, wanted;
       (wanted = room(state, (searchBatch + extra) * factor) / factor - extra) > 0;) {
    pairNeighbours(state, current, wanted, batch, keys);
    if (batch.empty() && !pairKick(state, current, batch, keys)) break;
    const FitnessSettings fitness = blockFitness(state, blocks ? block++ : 0);
    if (blocks) currentValue = judgeAgain(state, fitness, {current})[0];
    const std::vector<double> values = evaluateOn(state, fitness, batch, keys);
    const auto least = std::min_element(values.begin(), values.end()) - values.begin();
    if (!(values[least] < currentValue)) continue;
    if (blocks && !confirmed(state, current, batch[least], block++)) continue;
    current = batch[least];
    if (!blocks) currentValue = values[least];
  }
  return current;
}

}  // namespace srcpsp
