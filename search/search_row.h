#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "experiment/row_evaluation.h"
#include "experiment/row_run.h"
#include "search/policy_search.h"

namespace srcpsp {

// What one row of srcpsp-search computes, apart from all I/O: the search
// for the project's best policy (or a policy given whole), that policy
// evaluated afresh (the exact chain where it fits, new simulated runs: the
// dialogue's durations from the source's start, unlike the search's), the
// ample-resources bound, and for comparison the baseline, the batch's
// policy 0 at the answers 0.5/0.5.

inline constexpr int defaultRunsPerEvaluation = 100;

struct SearchRowSettings {
  SearchMethod method = SearchMethod::localSearch;
  PolicyClass policyClass = PolicyClass::ss;
  bool automaticFitness = true;  // else fitness
  FitnessKind fitness = FitnessKind::exact;
  int runsPerEvaluation = defaultRunsPerEvaluation;
  SearchBudget budget;
  std::uint64_t seed = 1;
  int runs = static_cast<int>(dialogueSimulationRuns);  // the final and the baseline simulation
  long long maxStates = mostChainStates;                // per level of every chain
  std::optional<Candidate> policy;                      // evaluated instead of searched
  // The final evaluations: of the policy found (merged unused), and whether
  // the baseline is evaluated, by the exact chain and the simulation among them.
  EvaluatorSet final{.merged = false, .sim = true, .exact = true, .pert = true};
  bool baseline = true;
  bool optimal = false;  // the project's optimum beside the policy (--optimal)
  // The law of the durations (--durations): of the search's simulated
  // fitness and of the final evaluations, whose chains that cannot take it
  // are not-markovian.
  ChosenLaw durations;
};

struct SearchFigures {
  bool searched = false;
  bool baselineEvaluated = false;
  SearchOutcome search;                   // the search, or the given policy with no evaluations
  RowFigures best;                        // exact, sim and pert of the policy
  RowFigures baseline;                    // exact and sim of policy 0
  std::optional<OptimalFigures> optimal;  // with SearchRowSettings::optimal
};

// The memory of a row beyond its chains: the makespans of a simulation.
std::uint64_t searchRowBytes(const SearchRowSettings& settings);

SearchFigures searchRow(const Project& project, std::string_view streamName,
                        const SearchRowSettings& settings, const LaneShare& share,
                        RowWorkspace& workspace,
                        const std::function<void(const TracePoint&)>& trace);

}  // namespace srcpsp
