/*
 * Keeps the books of one search: which candidates were met, what budget is spent and which
 * candidate is best. evaluateStarts settles the fitness through resolveFitness, then hands the
 * list rules' candidates to evaluateInBatches, which asks room for a batch size, filters with
 * addNew and evaluates. recordBatch is where evaluated candidates enter the counters, the seen
 * keys and the best, while judgeAgain adds only to the schedules.
 */
#include "search/search_state.h"

#include <algorithm>

#include "policy/class_rules.h"
#include "search/list_rules.h"

namespace srcpsp {
namespace {

// The most candidates the search remembers; beyond, it forgets them all.
constexpr std::size_t mostRemembered = std::size_t{1} << 21;

// A full share returns the bound untouched, without a detour through double that could round very
// large values; otherwise the fraction is cut off, so 1001 at 0.5 gives 500.
long long shareOf(long long bound, double share) {
  return share >= 1.0 ? bound : static_cast<long long>(static_cast<double>(bound) * share);
}

void remember(SearchState& state, const CandidateKey& key) {
  // Once the set is emptied, a candidate met earlier counts as new and can be evaluated and
  // charged again.
  if (state.seen.size() >= mostRemembered) state.seen.clear();
  state.seen.insert(key);
}

void recordBatch(SearchState& state, const std::vector<Candidate>& batch,
                 const std::vector<CandidateKey>& keys, const std::vector<double>& values,
                 long long runs) {
  for (std::size_t c = 0; c < batch.size(); ++c) {
    remember(state, keys[c]);
    ++state.evaluations;
    state.schedules += runs;
    // Strictly less keeps the earlier candidate on a tie; hasBest lets the first one in even at an
    // infinite value.
    if (!state.hasBest || values[c] < state.bestValue)
      state.best = batch[c], state.bestValue = values[c], state.hasBest = true;
  }
  if (state.settings.trace)
    state.settings.trace({state.evaluations, state.schedules, elapsed(state), state.bestValue});
}

}  // namespace

std::vector<int> classList(const SearchSpace& space, std::vector<int> list, PolicyClass c) {
  return c == PolicyClass::ab ? feasibleList(space.project, list) : list;
}

double elapsed(const SearchState& state) {
  return std::chrono::duration<double>(SearchState::Clock::now() - state.start).count();
}

long long runsPerEvaluation(const SearchState& state) {
  return state.fitness.kind == FitnessKind::simulated ? state.fitness.runsPerEvaluation : 0;
}

SearchBudget effectiveBudget(const SearchSettings& s) {
  SearchBudget b = s.budget;
  if (b.evaluations <= 0 && b.schedules <= 0 && b.seconds <= 0.0)
    b.evaluations = defaultEvaluations;
  return b;
}

int room(const SearchState& state, int most) {
  const SearchBudget b = effectiveBudget(state.settings);
  if (b.seconds > 0.0 && elapsed(state) >= b.seconds * state.share) return 0;
  long long left = most;
  if (b.evaluations > 0)
    left = std::min(left, shareOf(b.evaluations, state.share) - state.evaluations);
  // With 10000 schedules, a share of 0.5, 4000 spent and 300 runs each, 1000 / 300 leaves room for
  // 3 candidates. The test on the runs also keeps the exact fitness, which costs 0, from dividing
  // by zero.
  if (b.schedules > 0 && runsPerEvaluation(state) > 0)
    left = std::min(
        left, (shareOf(b.schedules, state.share) - state.schedules) / runsPerEvaluation(state));
  // Spending can pass the share, for instance through judgeAgain, which does not ask room; a
  // negative rest becomes 0.
  return static_cast<int>(std::max(left, 0LL));
}

long long schedulesLeft(const SearchState& state) {
  const SearchBudget b = effectiveBudget(state.settings);
  long long left = -1;
  if (b.schedules > 0) left = shareOf(b.schedules, state.share) - state.schedules;
  if (b.evaluations > 0) {
    const long long evaluations = shareOf(b.evaluations, state.share) - state.evaluations;
    // With 600 evaluations left at 100 runs each this is 60000 runs; under the exact fitness it is
    // 0.
    const long long runs = evaluations * runsPerEvaluation(state);
    left = left < 0 ? runs : std::min(left, runs);
  }
  return left < 0 ? -1 : std::max(left, 0LL);
}

bool addNew(SearchState& state, Candidate candidate, std::vector<Candidate>& batch,
            std::vector<CandidateKey>& keys) {
  const CandidateKey key = candidateKey(state.space, candidate);
  // Keys enter seen when a batch is recorded, so a duplicate inside the current batch shows up
  // only in keys.
  if (state.seen.count(key) || std::find(keys.begin(), keys.end(), key) != keys.end()) return false;
  batch.push_back(std::move(candidate));
  keys.push_back(key);
  return true;
}

std::vector<double> evaluate(SearchState& state, const std::vector<Candidate>& batch,
                             const std::vector<CandidateKey>& keys) {
  return evaluateOn(state, state.fitness, batch, keys);
}

std::vector<double> evaluateOn(SearchState& state, const FitnessSettings& fitness,
                               const std::vector<Candidate>& batch,
                               const std::vector<CandidateKey>& keys) {
  std::vector<double> values;
  evaluateCandidates(state.space, fitness, batch, values, state.workspace, state.settings.pool);
  recordBatch(state, batch, keys, values,
              fitness.kind == FitnessKind::simulated ? fitness.runsPerEvaluation : 0);
  return values;
}

std::vector<double> judgeAgain(SearchState& state, const FitnessSettings& fitness,
                               const std::vector<Candidate>& candidates) {
  std::vector<double> values;
  evaluateCandidates(state.space, fitness, candidates, values, state.workspace,
                     state.settings.pool);
  if (fitness.kind == FitnessKind::simulated)
    state.schedules += static_cast<long long>(fitness.runsPerEvaluation) *
                       static_cast<long long>(candidates.size());
  return values;
}

void resolveFitness(SearchState& state, const Candidate& first) {
  state.fitness = state.settings.fitness;
  if (!state.settings.automaticFitness || first.priorityList.empty()) return;
  if (!chainTakes(ChainKind::exact, state.space.durations)) {
    state.fitness.kind = FitnessKind::simulated;
    return;
  }
  const ExactChainResult chain =
      candidateChain(state.space, first, state.fitness.limits, state.settings.pool);
  state.fitness.kind =
      chain.status == ChainStatus::ok ? FitnessKind::exact : FitnessKind::simulated;
  if (chain.status == ChainStatus::overflow)
    state.overflow = MetOverflow{first, state.fitness.limits, chain};
  // The kind is set by now, so room reckons with evaluations that cost no runs. Recording the
  // value also puts the first candidate in seen, so evaluateStarts does not evaluate it a second
  // time.
  if (state.fitness.kind == FitnessKind::exact && room(state) > 0)
    recordBatch(state, {first}, {candidateKey(state.space, first)}, {exactFitness(chain)}, 0);
}

void evaluateInBatches(SearchState& state, std::vector<Candidate> candidates) {
  std::vector<Candidate> batch;
  std::vector<CandidateKey> keys;
  for (std::size_t next = 0; next < candidates.size();) {
    const int wanted = room(state);
    if (wanted == 0) return;
    batch.clear(), keys.clear();
    // Duplicates take no place in the batch, so the loop reads on until the batch is full or the
    // candidates run out.
    while (next < candidates.size() && static_cast<int>(batch.size()) < wanted)
      addNew(state, std::move(candidates[next++]), batch, keys);
    if (!batch.empty()) evaluate(state, batch, keys);
  }
}

void evaluateStarts(SearchState& state) {
  std::vector<Candidate> starts;
  for (const ListRule rule : listRules)
    starts.push_back(
        {classList(state.space, ruleList(state.space.project, rule), state.settings.policyClass),
         {},
         state.settings.policyClass});
  // Needs starts[0] before the vector is moved from below, and settles what an evaluation costs
  // before room sizes the first batch.
  resolveFitness(state, starts[0]);
  evaluateInBatches(state, std::move(starts));
}

}  // namespace srcpsp
