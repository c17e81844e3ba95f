#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "policy/drawn_policy.h"
#include "search/fitness.h"

namespace srcpsp {

// How the search goes:
//   localSearch  iterated local search from the list rules' lists
//                (list_rules.h) without pairs: batches of neighbours of the
//                current candidate by one move each (moves.h, list and pair
//                moves mixed), the best of a batch taken where it improves;
//                after batches without improvement a kick, several moves at
//                once from the best found, starts a new walk; where kicks
//                find nothing new any more (a small project's class is
//                exhausted) the search ends
//   random       the batch's policies 0, 1, 2, ... at the given answers and
//                seed, as srcpsp-batch draws them, the best kept
//   genetic      a genetic algorithm over lists without pairs (genetic_phase.h),
//                the best members judged again on more runs (survivor_check.h),
//                then, for ss, the pairs searched on the best list
//                (pair_phase.h); genetic_search.h shares the budget out
enum class SearchMethod { localSearch, random, genetic };

// As --method and the rows name it.
inline const char* methodName(SearchMethod method) {
  return method == SearchMethod::random    ? "random"
         : method == SearchMethod::genetic ? "genetic"
                                           : "local";
}

// Where the search stops: the first of the bounds given (0: none; with none
// at all, defaultEvaluations).
struct SearchBudget {
  long long evaluations = 0;
  long long schedules = 0;  // simulated runs of the fitness
  double seconds = 0.0;
};

inline constexpr long long defaultEvaluations = 1000;

// The best value after a batch of evaluations.
struct TracePoint {
  long long evaluations = 0;
  long long schedules = 0;
  double seconds = 0.0;
  double best = 0.0;
};

struct SearchSettings {
  SearchMethod method = SearchMethod::localSearch;
  // rb: list moves alone, the random policies' pairs dropped.
  PolicyClass policyClass = PolicyClass::ss;
  // Exact where the chain can take the space's durations and that of the
  // first start fits its limits, else simulated; otherwise fitness.kind.
  bool automaticFitness = false;
  FitnessSettings fitness;
  SearchBudget budget;
  StreamKey moves;
  // random: the streams of the batch's policies.
  std::uint64_t seed = 1;
  std::string_view streamName;
  Answers answers{0.5, 0.5};
  WorkerPool* pool = nullptr;
  std::function<void(const TracePoint&)> trace;  // after every batch, when set
};

// A chain the search ran and saw overflow: the automatic fitness's first.
struct MetOverflow {
  Candidate candidate;
  ChainLimits limits;
  ExactChainResult chain;
};

struct SearchOutcome {
  Candidate best;
  double value = 0.0;  // its fitness
  FitnessKind fitness = FitnessKind::exact;
  long long evaluations = 0;  // candidates evaluated (a candidate met again is not)
  long long schedules = 0;
  double seconds = 0.0;
  std::optional<MetOverflow> overflow;
};

// Whether the chain of the candidate would overflow with these limits, as
// the search saw it: the same policy, the same states per level, and the
// same budget (or, where the states bound it, a budget no smaller).
bool overflowMet(const SearchOutcome& outcome, const Candidate& candidate,
                 const ChainLimits& limits);

// Candidates evaluated together: a fixed number, so that the decisions do
// not depend on the threads.
inline constexpr int searchBatch = 8;

// With an evaluation or schedule budget and no time limit the outcome
// depends only on the space and the settings, not on the threads.
SearchOutcome searchPolicy(const SearchSpace& space, const SearchSettings& settings);

}  // namespace srcpsp
