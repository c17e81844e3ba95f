#pragma once

#include <cstdint>

#include "project/project.h"
#include "runner/evaluator_set.h"

namespace srcpsp {

// The one plan of a row's memory. --memory is split evenly between the rows
// that run at once (experiment/row_run.cpp, which also runs a row again
// alone with the whole of it where its share was too small); of a row's
// share, the simulation's makespans are held throughout the row, and the
// dialogue's store of the merged chain from row to row. The evaluators of a
// row run one after the other: the store is given up before the row's
// chains run, so that each chain (exact, pert, the compact merged chain)
// may take everything but the makespans.
struct RowMemory {
  std::uint64_t tables = 0;     // the policy's tables, held throughout the row
  std::uint64_t makespans = 0;  // the simulation's
  std::uint64_t store = 0;      // the dialogue's store, where merged runs on it
  std::uint64_t storeBudget = 0;
  std::uint64_t chains = 0;                                           // each chain in its turn
  bool storeGivenUp = false;                                          // before the chains
  std::uint64_t least() const { return tables + makespans + store; }  // the row needs at least
};

RowMemory planRowMemory(std::uint64_t share, const Project& project, const EvaluatorSet& evaluators,
                        int runs, int maxStates);

// At most what a policy's tables of the project take: the transitive
// predecessor lists (4 bytes for each ordered pair, a chain's n(n-1)/2) and
// three activity sets per activity. They grow with n squared, so a file of
// many thousands of activities is refused before they are built.
std::uint64_t policyTableBytes(const Project& project);

// The makespans of a simulation of so many runs.
std::uint64_t simulationBytes(int runs);

}  // namespace srcpsp
