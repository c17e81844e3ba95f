#pragma once

#include <chrono>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "search/policy_search.h"
#include "search/search_stream.h"

namespace srcpsp {

inline constexpr double worstValue = std::numeric_limits<double>::infinity();

// What one search has done so far: the fitness resolved, the candidates met,
// the counters of the budget and the best found. Every method's phases work
// on it.
//
// Calling sequence: constructed from the space and the settings (the clock
// starts), stream.key and fitness set; resolveFitness once with the first
// candidate; then evaluate / evaluateInBatches any number of times. A phase
// that is to take part of the budget only sets share before it runs.
struct SearchState {
  using Clock = std::chrono::steady_clock;
  SearchState(const SearchSpace& s, const SearchSettings& t) : space(s), settings(t) {}
  const SearchSpace& space;
  const SearchSettings& settings;
  FitnessSettings fitness;
  FitnessWorkspace workspace;
  std::unordered_set<CandidateKey, CandidateKeyHash> seen;  // evaluated (or being)
  SearchStream stream;
  Clock::time_point start = Clock::now();
  long long evaluations = 0, schedules = 0;
  Candidate best;
  double bestValue = worstValue;
  bool hasBest = false;
  std::optional<MetOverflow> overflow;
  double share = 1.0;  // the part of every bound the running phase may reach, (0, 1]
};

// The list as a candidate of the class holds it: ab's precedence feasible.
std::vector<int> classList(const SearchSpace& space, std::vector<int> list, PolicyClass c);

double elapsed(const SearchState& state);

// The simulated runs an evaluation costs: 0 for the exact fitness.
long long runsPerEvaluation(const SearchState& state);

// The budget of the settings: defaultEvaluations where none is given.
SearchBudget effectiveBudget(const SearchSettings& settings);

// How many candidates, at most `most`, the budget (to its share) still
// lets the next batch evaluate.
int room(const SearchState& state, int most = searchBatch);

// How many simulated runs the budget (to its share) still allows; where it
// bounds only evaluations, each counts runsPerEvaluation; -1 where it bounds
// neither (a time limit alone).
long long schedulesLeft(const SearchState& state);

// Adds the candidate to the batch when it is new to the run and the batch.
bool addNew(SearchState& state, Candidate candidate, std::vector<Candidate>& batch,
            std::vector<CandidateKey>& keys);

// Evaluates candidates none of which was met before, in one batch: each is
// then met, counted, and the best kept.
std::vector<double> evaluate(SearchState& state, const std::vector<Candidate>& batch,
                             const std::vector<CandidateKey>& keys);

// The same on the given fitness (the state's with other runs or durations).
std::vector<double> evaluateOn(SearchState& state, const FitnessSettings& fitness,
                               const std::vector<Candidate>& batch,
                               const std::vector<CandidateKey>& keys);

// The values of candidates met before on the given fitness: its simulated
// runs counted as schedules, not as evaluations; the best unchanged.
std::vector<double> judgeAgain(SearchState& state, const FitnessSettings& fitness,
                               const std::vector<Candidate>& candidates);

// A fitness exact only where it fits: the first candidate's chain decides,
// and where it fits its value counts as the first evaluation; simulated
// where the chain cannot take the law of the durations.
void resolveFitness(SearchState& state, const Candidate& first);

// The candidates new to the run, in batches as long as the budget lasts.
void evaluateInBatches(SearchState& state, std::vector<Candidate> candidates);

// The list rules' lists without pairs, the fitness resolved by the first.
void evaluateStarts(SearchState& state);

}  // namespace srcpsp
