#pragma once

#include <cstddef>
#include <cstdint>

#include "project/duration_model.h"
#include "simulation/duration_source.h"

namespace srcpsp {

// Where a run's durations go: that of activity i at base[offset[i]].
struct DurationSlots {
  double* base = nullptr;
  const int* offset = nullptr;  // [0, n), in doubles
};

// The one place a run's durations come from: those of activities 1 to n-2
// of run `run` under model, from source (duration_source.h). A dialogue
// source is at the run's draws and moves past them; a stream gives them from
// its key and the run alone. Exponential: -ln(1 - u) / rate, u the draw
// times 2^-15 (negativeLogTable) or the stream's uniform in full precision;
// 0 for an activity of duration 0 (model.instant), whose draw is passed
// over, so that the others keep theirs. Any other law takes the stream of
// source.key, each activity of each run from a substream of its own
// (law_samplers.h); a dialogue source serves the exponential alone.
void drawRunDurations(const DurationModel& model, DurationSource& source, long long run,
                      const DurationSlots& slots);

// Moves a dialogue source past that many runs (a stream needs nothing).
void skipRuns(const DurationModel& model, DurationSource& source, long long runs);

// -ln(1 - r * 2^-15) for every draw r, the exponential sample of mean 1.
const double* negativeLogTable();  // [0, 32768)

}  // namespace srcpsp
