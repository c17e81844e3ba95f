#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "evaluation/exact_chain.h"
#include "evaluation/generation_scratch.h"
#include "evaluation/state_generation.h"
#include "evaluation/state_store.h"
#include "policy/drawn_policy.h"
#include "policy/stream_source.h"
#include "project/project.h"
#include "runner/evaluator_set.h"
#include "simulation/makespan_quantiles.h"
#include "simulation/simulation.h"

namespace srcpsp {

// The dialogue's capacities; every other caller chooses its own.
inline constexpr int dialogueMaxStates = 100000;
inline constexpr long long dialogueSimulationRuns = 1000000;

// How far a case goes.
struct CaseLimits {
  int maxStates = dialogueMaxStates;  // states per level of the merged chain
  long long simulationRuns = dialogueSimulationRuns;
  std::uint64_t memoryBudget = 0;  // bytes the merged chain's store may take
  // merged and sim as the dialogue; optimal is not a case's (experiment/optimal_figures.h).
  EvaluatorSet evaluators;
  // The merged chain on the compact store (merged_chain.h), its levels
  // bounded by maxStates and memoryBudget, instead of the dialogue's store.
  bool compactMerged = false;
  bool simulate = true;
  bool evaluateExact = false;   // the chain without merging (exact_chain.h)
  bool evaluatePert = false;    // the ample-resources bound (pert_bound.h)
  ChainLimits exactLimits;      // of both
  bool quantiles = false;       // the simulated makespans' quantiles
  WorkerPool* pool = nullptr;   // threads the simulation and the chains may use
  bool stopAtFirstStop = true;  // as the dialogue: nothing runs after a stop
  // The workspace's store is given up once the merged chain is done, so
  // that the exact chains may take its memory (the next case makes it anew).
  bool releaseStoreBeforeChains = false;
};

// What a case asks for: the answers, and where the policy's draws come from.
struct CaseRequest {
  Answers answers;
  // Without a stream the dialogue's source at its start state.
  std::optional<StreamKey> stream;
};

// Why a case ended early; the values its message needs are in CaseOutcome.
enum class CaseStop { none, storeTooLarge, endlessPasses, stateOverflow, stalled };

// How each evaluator ended, in the case and in the rows' status columns.
// notMarkovian: a chain whose kind cannot take the durations' law
// (chainTakes, project/duration_model.h), not run.
// spillFailed: a compact chain's spill file could not be made, written or
// read (--spill); its message says why, and it has no figures.
enum class EvaluatorStatus { notRun, ok, overflow, tooLarge, stall, notMarkovian, spillFailed };

// A status as the rows write it: "ok", "overflow", "too-large", "stall",
// "not-markovian", "spill-failed" (empty for notRun).
const char* statusText(EvaluatorStatus status);
// An exact chain's (or the bound's) status: stall where it finished with a
// positive stall probability.
EvaluatorStatus statusOf(const ExactChainResult& result);

// A worker's stores and buffers, reused case after case.
//
// Calling sequence: one CaseWorkspace per worker; prepareWorkspace for a
// project (runCase also prepares what does not fit it); runCase any number
// of times.
struct CaseWorkspace {
  StateStore store;
  GenerationScratch scratch;
  SimulationWorkspace simulation;  // the makespans of the last case's runs
};

// Makes the store and scratch fit the project under the limits (kept when
// they fit already): storeTooLarge when the store exceeds the budget.
CaseStop prepareWorkspace(CaseWorkspace& workspace, const Project& project,
                          const CaseLimits& limits);

// Bytes the merged chain's store takes for the project under the limits.
std::uint64_t storeBytesFor(const Project& project, const CaseLimits& limits);

// Where the front end takes part while a case runs: the dialogue prints the
// policy once it is drawn, the progress marks during the merged chain and
// its report when the chain is done, before the simulation starts.
struct CaseHooks {
  std::function<void(const DrawnPolicy&)> policyDrawn;
  std::ostream* progress = nullptr;
  std::function<void(const Generation&)> mergedEvaluated;
};

struct CaseOutcome {
  CaseStop stop = CaseStop::none;
  std::uint64_t storeBytes = 0;  // storeTooLarge: what the store needs
  std::unique_ptr<DrawnPolicy> policy;
  EvaluatorStatus merged = EvaluatorStatus::notRun;
  Generation generation;  // merged ok or overflow
  // merged tooLarge in the compact chain: a state held more activities in
  // progress than its record can order.
  bool mergedStartOrderTooLong = false;
  std::string mergedMessage;  // merged spillFailed: why
  EvaluatorStatus simulation = EvaluatorStatus::notRun;
  SimulationResult simulated;   // simulation ok or stall
  MakespanQuantiles quantiles;  // with limits.quantiles, without a stall
  EvaluatorStatus exact = EvaluatorStatus::notRun;
  ExactChainResult exactChain;
  EvaluatorStatus pert = EvaluatorStatus::notRun;
  ExactChainResult pertBound;
  double mergedSeconds = 0.0;
  double simulationSeconds = 0.0;
  double exactSeconds = 0.0;
  double pertSeconds = 0.0;
};

// Draws the policy, evaluates it by the merged chain and simulates it, as
// the limits ask. The simulation continues the policy's source, or takes
// the durations of its stream. A chain asked for whose kind cannot take the
// policy's durations (chainTakes) is notMarkovian and does not run.
CaseOutcome runCase(const Project& project, const CaseRequest& request, CaseWorkspace& workspace,
                    const CaseLimits& limits, const CaseHooks& hooks = {});

// The same for a policy given whole (its source as the simulation is to
// start from it).
CaseOutcome evaluatePolicy(std::unique_ptr<DrawnPolicy> policy, CaseWorkspace& workspace,
                           const CaseLimits& limits, const CaseHooks& hooks = {});

}  // namespace srcpsp
