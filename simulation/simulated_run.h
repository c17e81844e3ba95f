#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "simulation/duration_source.h"
#include "simulation/run_tables.h"

namespace srcpsp {

// The buffers of one worker: the block every run resets (RunImageLayout)
// and the activities in progress. Calling sequence: default-constructed
// empty; fitRunBuffers before runs of any tables (it only ever grows them);
// then simulateRuns any number of times with those tables.
struct RunBuffers {
  std::vector<unsigned char> image;  // [0, layout.bytes)
  std::vector<ActiveEntry> active;   // [0, n]
  // Finish times in order and their positions, from placeWindow guards of
  // time 0 on.
  std::vector<double> finish;          // [0, placeWindow + n + 1)
  std::vector<std::int64_t> position;  // the same
};

inline constexpr int placeWindow = 8;

void fitRunBuffers(RunBuffers& buffers, const RunTables& tables);

// Sets tables.kernel.order to the registers for a job of that many runs
// from a pilot of runs with a fixed source, where the kernel keeps finish
// times by the plain insertion and has a variant with registers: where a
// new finish time moves many entries on average, holding them in
// registers, without a branch, is the faster; where it moves few, the
// plain insertion. Either gives the same runs.
void chooseActiveKernel(RunTables& tables, long long runs);

struct Stall {
  long long run = -1;  // < 0: no run stalled
  int activity = -1;   // an activity of that run that can never start
};

// Simulates runs [first, last) with the durations of source, writing
// makespans[r] for each; buffers fit the tables. Stops at its first stalled
// run, and before any run beyond earliestStall (a stall found elsewhere).
Stall simulateRuns(const RunTables& tables, RunBuffers& buffers, const DurationSource& source,
                   long long first, long long last, double* makespans,
                   const std::atomic<long long>& earliestStall);

}  // namespace srcpsp
