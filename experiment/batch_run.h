#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>

#include "experiment/row_evaluation.h"
#include "experiment/row_list.h"
#include "experiment/row_run.h"

namespace srcpsp {

// Everything a batch run is told on its command line.
struct BatchSettings {
  RunSettings run;
  AnswerGrid grid{{0.5}, {0.5}, 1};
  std::uint64_t seed = 1;
  EvaluatorSet evaluators;
  int runs = static_cast<int>(dialogueSimulationRuns);
  int maxStates = dialogueMaxStates;
  bool maxStatesGiven = false;  // else the exact chains are bounded by memory alone
  // --figures DIR: the rows' figure data go there (empty: none).
  std::string figures;
  // --optimal-policy DIR: each file's optimal decision table goes there.
  std::string optimalPolicy;
  bool quiet = false;   // --quiet: nor the figure program's summary
  ChosenLaw durations;  // --durations
  // --evaluate-policy: these policies, policy k of each file given[k], in
  // place of the drawn ones (grid.policies is their number); givenFault says
  // why one is not a policy of a project (empty where it is).
  std::vector<GivenPolicy> given;
  PolicyClass policyClass = PolicyClass::ss;  // --class: of the drawn policies
  std::function<std::string(const Project&, const GivenPolicy&)> givenFault;
};

// The rows of the settings' shard not yet in the output (runRows); with
// figures, srcpsp-plot draws them once the rows are written (not after a
// stop). A law of the durations that cannot hold for an activity of a file
// is a usage error before any row runs, and so is a given policy that is not
// one of a file's project. Returns the exit status.
int runBatch(const BatchSettings& settings, const std::atomic<bool>& stop, std::ostream& err);

}  // namespace srcpsp
