#include "search/policy_search.h"

#include <algorithm>

#include "search/genetic_search.h"
#include "search/list_rules.h"
#include "search/moves.h"
#include "search/search_state.h"

namespace srcpsp {
namespace {

// Draws of moves per candidate a batch still needs, before it goes short.
constexpr int neighbourAttempts = 16;
// Kicked candidates tried before a round counts as barren (all met before).
constexpr int kickAttempts = 16;

// Where the class holds one policy: no order matters and, for pp, no arc
// can be added.
bool classSinglePolicy(const SearchSpace& space, PolicyClass c) {
  if (classHasPairs(c)) return false;
  return space.partners.empty() && (c != PolicyClass::pp || space.conflictList.empty());
}

// Pairs added and dropped, activities moved by the nearest swap and by
// insertion, 6 : 4 : 5 : 5: list and pair moves in one phase; for pp arcs
// in the pairs' place; for rb and ab the list moves alone, 1 : 1.
MoveKind drawMove(SearchStream& stream, PolicyClass policyClass) {
  if (!classHasPairs(policyClass) && policyClass != PolicyClass::pp)
    return drawBelow(stream, 2) == 0 ? MoveKind::nearestSwap : MoveKind::insertion;
  const bool arcs = policyClass == PolicyClass::pp;
  const int draw = drawBelow(stream, 20);
  return draw < 6    ? (arcs ? MoveKind::addArc : MoveKind::addPair)
         : draw < 10 ? (arcs ? MoveKind::removeArc : MoveKind::removePair)
         : draw < 15 ? MoveKind::nearestSwap
                     : MoveKind::insertion;
}

void neighbours(SearchState& run, const Candidate& current, int wanted,
                std::vector<Candidate>& batch, std::vector<CandidateKey>& keys) {
  batch.clear(), keys.clear();
  for (int attempt = 0;
       attempt < neighbourAttempts * wanted && static_cast<int>(batch.size()) < wanted; ++attempt) {
    Candidate next = current;
    if (applyMove(run.space, next, drawMove(run.stream, run.settings.policyClass), run.stream))
      addNew(run, std::move(next), batch, keys);
  }
}

// The best found, moved by several moves at once; false when every kick
// tried gave a candidate met before.
bool kick(SearchState& run, int strength, Candidate& kicked, CandidateKey& key) {
  for (int attempt = 0; attempt < kickAttempts; ++attempt) {
    kicked = run.best;
    for (int m = 0; m < strength; ++m)
      applyMove(run.space, kicked, drawMove(run.stream, run.settings.policyClass), run.stream);
    key = candidateKey(run.space, kicked);
    if (!run.seen.count(key)) return true;
  }
  return false;
}

struct Walk {
  Candidate current;
  double value = worstValue;
  int stale = 0;   // batches in a row without improvement
  int barren = 0;  // kicks in a row that found nothing new
};

// Starts a new walk from a kick of the best; false when the space seems
// exhausted (ever stronger kicks find nothing new).
bool restart(SearchState& run, Walk& walk) {
  const int ways = moveWays(run.space);  // n but on chain-like projects
  // Where the class holds one policy, every kick would give the best again.
  if (singlePolicy(run.space) || classSinglePolicy(run.space, run.settings.policyClass))
    return false;
  Candidate kicked;
  CandidateKey key;
  while (!kick(run, 3 + walk.barren, kicked, key))
    if (++walk.barren > 4 * ways + 8) return false;
  walk.barren = 0;
  walk.stale = 0;
  walk.value = evaluate(run, {kicked}, {key})[0];
  walk.current = std::move(kicked);
  return true;
}

void localSearch(SearchState& run) {
  evaluateStarts(run);
  if (!run.hasBest) return;
  const int staleLimit = std::max(2, run.space.activityCount / searchBatch);
  Walk walk{run.best, run.bestValue};
  std::vector<Candidate> batch;
  std::vector<CandidateKey> keys;
  for (int wanted; (wanted = room(run)) > 0;) {
    if (walk.stale < staleLimit) neighbours(run, walk.current, wanted, batch, keys);
    if (walk.stale >= staleLimit || batch.empty()) {
      if (!restart(run, walk)) return;
      continue;
    }
    const std::vector<double> values = evaluate(run, batch, keys);
    const auto least = std::min_element(values.begin(), values.end()) - values.begin();
    if (values[least] < walk.value) {
      walk.current = batch[least], walk.value = values[least], walk.stale = 0;
    } else {
      ++walk.stale;
    }
  }
}

// The batch's policy r at the settings' answers: the dialogue's for 0.
Candidate drawnCandidate(const SearchState& run, int policy) {
  const SearchSettings& s = run.settings;
  const std::unique_ptr<DrawnPolicy> drawn =
      policy == 0 ? drawPolicy(run.space.project, s.answers)
                  : drawStreamPolicy(run.space.project, s.answers,
                                     streamKey(s.seed, s.streamName, s.answers.switching,
                                               s.answers.pairs, policy));
  if (drawn->endless) return {};
  if (classHasPairs(s.policyClass)) return {drawn->priorityList, drawn->ssPairs};
  return {classList(run.space, drawn->priorityList, s.policyClass), {}, s.policyClass};
}

// Policies 0, 1, 2, ... until the budget ends, or until so many in a row
// were met before that the space seems exhausted.
void randomPolicies(SearchState& run) {
  constexpr int mostRepeats = 1000;
  resolveFitness(run, drawnCandidate(run, 0));
  std::vector<Candidate> batch;
  std::vector<CandidateKey> keys;
  int policy = 0;
  for (int wanted, repeats = 0; (wanted = room(run)) > 0 && repeats < mostRepeats;) {
    batch.clear(), keys.clear();
    for (; static_cast<int>(batch.size()) < wanted && repeats < mostRepeats; ++policy) {
      Candidate drawn = drawnCandidate(run, policy);
      const bool added = !drawn.priorityList.empty() && addNew(run, std::move(drawn), batch, keys);
      repeats = added ? 0 : repeats + 1;
    }
    if (!batch.empty()) evaluate(run, batch, keys);
  }
}

}  // namespace

SearchOutcome searchPolicy(const SearchSpace& space, const SearchSettings& settings) {
  SearchState run(space, settings);
  run.stream.key = settings.moves;
  run.fitness = settings.fitness;
  if (settings.method == SearchMethod::random)
    randomPolicies(run);
  else if (settings.method == SearchMethod::genetic)
    geneticSearch(run);
  else
    localSearch(run);
  SearchOutcome outcome;
  outcome.best =
      run.hasBest
          ? run.best
          : Candidate{classList(space, ruleList(space.project, listRules[0]), settings.policyClass),
                      {},
                      settings.policyClass};
  outcome.value = run.bestValue;
  outcome.fitness = run.fitness.kind;
  outcome.evaluations = run.evaluations;
  outcome.schedules = run.schedules;
  outcome.seconds = elapsed(run);
  outcome.overflow = std::move(run.overflow);
  return outcome;
}

bool overflowMet(const SearchOutcome& outcome, const Candidate& candidate,
                 const ChainLimits& limits) {
  if (!outcome.overflow) return false;
  const MetOverflow& met = *outcome.overflow;
  if (met.candidate.priorityList != candidate.priorityList ||
      met.candidate.policyClass != candidate.policyClass || met.candidate.arcs != candidate.arcs ||
      met.candidate.ssPairs.size() != candidate.ssPairs.size() ||
      !std::equal(met.candidate.ssPairs.begin(), met.candidate.ssPairs.end(),
                  candidate.ssPairs.begin(), [](const SsPair& x, const SsPair& y) {
                    return x.first == y.first && x.second == y.second;
                  }))
    return false;
  if (limits.maxStates != met.limits.maxStates) return false;
  return met.chain.stateBound ? limits.memoryBudget >= met.limits.memoryBudget
                              : limits.memoryBudget == met.limits.memoryBudget;
}

}  // namespace srcpsp
