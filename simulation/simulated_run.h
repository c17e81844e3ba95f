#pragma once

#include <atomic>
#include <vector>

#include "policy/random_source.h"
#include "simulation/run_tables.h"

namespace srcpsp {

// The buffers of one worker, obtained once: the block every run resets
// (RunImageLayout) and the activities in progress.
struct RunBuffers {
  std::vector<unsigned char> image;  // [0, layout.bytes)
  std::vector<ActiveEntry> active;   // [0, n)
  // Finish times in order and their positions, from placeWindow guards on.
  std::vector<double> finish;          // [0, placeWindow + n + 1)
  std::vector<std::int64_t> position;  // the same
};

inline constexpr int placeWindow = 8;

RunBuffers createRunBuffers(const RunTables& tables);

// Sets RunTables::finishTimesInRegisters for a job of that many runs from
// a pilot of runs with a fixed source: where a new finish time moves many
// entries on average, holding them in registers, without a branch, is the
// faster; where it moves few, the plain insertion. Either gives the same
// runs.
void chooseActiveKernel(RunTables& tables, long long runs);

struct Stall {
  long long run = -1;  // < 0: no run stalled
  int activity = -1;   // an activity of that run that can never start
};

// Simulates runs [first, last) with source at the first draw of run first,
// writing makespans[r] for each. Stops at its first stalled run, and before
// any run beyond earliestStall (a stall found elsewhere).
Stall simulateRuns(const RunTables& tables, RunBuffers& buffers, RandomSource source,
                   long long first, long long last, double* makespans,
                   const std::atomic<long long>& earliestStall);

}  // namespace srcpsp
