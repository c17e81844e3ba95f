#pragma once

#include <cstdint>
#include <vector>

#include "evaluation/exact_chain.h"
#include "parallel/worker_pool.h"
#include "policy/stream_source.h"
#include "search/candidate.h"
#include "simulation/simulation.h"

namespace srcpsp {

// What the search judges a candidate by:
//   exact      the expected makespan by the chain without merging
//   simulated  the mean makespan of the same runs 0 .. runsPerEvaluation-1
//              of one duration stream for every candidate (common random
//              numbers: each comparison on the same durations)
// A candidate whose chain does not fit its limits, that stalls, or that
// cannot finish gets infinity.
enum class FitnessKind { exact, simulated };

struct FitnessSettings {
  FitnessKind kind = FitnessKind::exact;
  int runsPerEvaluation = 10;  // simulated
  StreamKey durations;         // simulated
  ChainLimits limits;          // exact: each chain's
};

// Per worker of a batch: the simulation's plan and buffers.
//
// Calling sequence: default-constructed; evaluateCandidates any number of
// times (it grows the workers to the pool's).
struct FitnessWorkspace {
  std::vector<SimulationPlan> plans;             // by worker index
  std::vector<SimulationWorkspace> simulations;  // by worker index
};

// The value of every candidate, by index, the candidates shared out over
// the pool's threads (the exact chains may use them too): the same values
// for any threads.
void evaluateCandidates(const SearchSpace& space, const FitnessSettings& settings,
                        const std::vector<Candidate>& candidates, std::vector<double>& values,
                        FitnessWorkspace& workspace, WorkerPool* pool);

// The candidate's exact chain, for a fitness that is to be exact only where
// it fits.
ExactChainResult candidateChain(const SearchSpace& space, const Candidate& candidate,
                                const ChainLimits& limits, WorkerPool* pool);

// The exact fitness of a chain's result.
double exactFitness(const ExactChainResult& result);

// The value of one candidate, on the caller alone but for the exact chain.
double candidateValue(const SearchSpace& space, const FitnessSettings& settings,
                      const Candidate& candidate, SimulationPlan& plan,
                      SimulationWorkspace& simulation, WorkerPool* chainPool);

}  // namespace srcpsp
