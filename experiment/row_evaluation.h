#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "experiment/memory_plan.h"
#include "experiment/optimal_figures.h"
#include "parallel/worker_pool.h"
#include "policy/class_rules.h"
#include "policy/drawn_policy.h"
#include "project/duration_laws.h"
#include "project/project.h"
#include "runner/case_runner.h"
#include "runner/evaluator_set.h"
#include "simulation/list_schedule.h"
#include "simulation/makespan_distribution.h"

namespace srcpsp {

// The whole computation of one row of a batch, apart from all I/O: the
// row's case through the case runner the dialogue uses. Everything else of
// the batch reads only the figures.

struct RowPolicy {
  std::string_view streamName;  // the file's base name, part of the stream keys
  double switching = 0.0;
  double pairs = 0.0;
  // 0: the dialogue's source at its start state (under a law other than the
  // exponential, the durations from the stream of policy 0); from 1: streams
  int policy = 0;
  std::uint64_t seed = 1;
  // The class the drawn policy is evaluated in: ss as drawn; rb its list
  // alone, ab its list made precedence feasible, pp its list without arcs
  // (its pairs dropped), its source and stream kept.
  PolicyClass policyClass = PolicyClass::ss;
};

struct RowLimits {
  EvaluatorSet evaluators;
  int maxStates = dialogueMaxStates;  // per level of the merged chain
  // Beyond the dialogue's capacity the merged chain takes the compact store,
  // bounded by memory as the exact chains are.
  bool compactMerged() const { return maxStates > dialogueMaxStates; }
  int runs = static_cast<int>(dialogueSimulationRuns);
  std::uint64_t memory = 0;                    // the row's share of --memory (planRowMemory)
  long long exactMaxStates = mostChainStates;  // per level of the exact chains
  WorkerPool* pool = nullptr;                  // threads the simulation and the chains may use
  // Fill RowFigures::figureData.
  bool figures = false;
  // The law of the durations (--durations); the chains whose kind cannot
  // take it are not-markovian.
  ChosenLaw durations;
  // The compact chains' spill folder (--spill; empty: none) and the flag
  // that stops them (Ctrl-C).
  std::string spillDirectory;
  const std::atomic<bool>* stop = nullptr;
};

// Figures that do not exist for a status stay empty.
struct MergedFigures {
  EvaluatorStatus status = EvaluatorStatus::ok;
  std::optional<double> probability;  // of the reported state, as the dialogue prints it
  std::optional<double> makespan;     // its time
  std::optional<int> levels;
  std::optional<int> largestLevel;
  std::optional<double> seconds;
  std::string message;         // why the status is not ok
  bool shortOfMemory = false;  // too large for its store, or overflowing the compact one
};

struct SimFigures {
  EvaluatorStatus status = EvaluatorStatus::ok;
  int runs = 0;
  std::optional<double> mean;
  std::optional<double> standardError, ciLow, ciHigh;
  std::optional<double> p50, p90, p95, p99, max;
  double seconds = 0.0;
  std::string message;
};

// The exact chain or the ample-resources bound.
struct ExactFigures {
  EvaluatorStatus status = EvaluatorStatus::ok;
  std::optional<double> probability;  // that the project finishes
  std::optional<double> makespan;     // mean, given that it finishes
  std::optional<double> standardDeviation;
  std::optional<double> stallProbability;
  int levels = 0;
  long long largestLevel = 0, states = 0;
  std::uint64_t bytes = 0;
  double seconds = 0.0;
  std::string message;
};

// The columns' figures of an exact chain (or the bound) that ended so.
ExactFigures exactFigures(EvaluatorStatus status, const ExactChainResult& r, double seconds,
                          const RowLimits& limits);

// What a row's figures draw: the policy, its list schedule at mean
// durations and, where the simulation finished, the distribution of its
// makespans.
struct FigureData {
  std::vector<int> priorityList;  // [0, n): position -> activity
  std::vector<SsPair> ssPairs;
  ListSchedule schedule;
  std::optional<MakespanDistribution> distribution;
};

struct RowFigures {
  std::string error;  // set: no policy could be drawn, and nothing was evaluated
  int ssPairs = 0;
  std::uint64_t fingerprint = 0;
  std::string policyText;                 // fingerprint.h
  std::optional<MergedFigures> merged;    // with evaluators.merged
  std::optional<SimFigures> sim;          // with evaluators.sim
  std::optional<ExactFigures> exact;      // with evaluators.exact
  std::optional<ExactFigures> pert;       // with evaluators.pert
  std::optional<OptimalFigures> optimal;  // with evaluators.optimal, filled by the front end
  std::optional<FigureData> figureData;   // with RowLimits::figures
};

// What a worker keeps from row to row: its state store, created at the first
// row that needs one and kept while the rows' projects have its shape.
struct RowWorkspace {
  CaseWorkspace caseWorkspace;
};

// The row's stream (streamKey): the draws of policies from 1 on, and the
// simulated durations of every policy but the exponential's policy 0.
StreamKey rowStream(const RowPolicy& which);

// Bytes the dialogue's store of the merged chain takes.
std::uint64_t mergedStoreBytes(const Project& project, int maxStates);

// A chain of the row could not spill its levels (spill-failed).
bool spillFailed(const RowFigures& figures);

// A chain of the row overflowed, or could not be held, within its memory:
// the merged chain too large for its store or, on the compact store,
// overflowing; an exact chain or the bound overflowing or too large.
bool shortOfMemory(const RowFigures& figures);

// A policy given whole, evaluated in place of a drawn one.
struct GivenPolicy {
  PolicyClass policyClass = PolicyClass::ss;
  std::vector<int> priorityList;  // [0, n): position -> activity
  std::vector<SsPair> ssPairs;
  std::vector<PrecedenceArc> arcs;
  std::string text;  // as it reads back, its class named
  std::string name;  // where it was given, for messages
};

// The given policy's row, as evaluateRow's for a drawn one: its figures, the
// policy text the given one's. Its simulated durations, under every law, come
// from the stream of the file's policy 0 (which.policy aside), so that every
// policy given for a file is judged on the same runs.
RowFigures evaluateGivenRow(const Project& project, const RowPolicy& which,
                            const GivenPolicy& given, RowWorkspace& workspace,
                            const RowLimits& limits);

RowFigures evaluateRow(const Project& project, const RowPolicy& which, RowWorkspace& workspace,
                       const RowLimits& limits);

// The same for a policy given whole, under limits.durations: simulated from
// its source as it stands, or from its stream, which a law other than the
// exponential needs. A law that cannot hold for an activity of the project
// makes the row an error.
RowFigures evaluatePolicyRow(std::unique_ptr<DrawnPolicy> policy, RowWorkspace& workspace,
                             const RowLimits& limits);

}  // namespace srcpsp
