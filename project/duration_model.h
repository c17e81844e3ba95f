#pragma once

#include <cstdint>
#include <vector>

#include "project/project.h"

namespace srcpsp {

// The law of the activities' durations, each with the file's duration as
// its mean. Exponential: activity i takes the rate 1/d_i. An inner activity
// whose duration is not positive (zero, negative or not a number) takes the
// rate 0.0 and finishes at the instant it starts, as the start and the end
// activity do.
enum class DurationLaw : std::uint8_t { exponential };

// The durations of a project: the law and its parameters per activity.
// Everything that evaluates a policy reads the durations through it: the
// chains their rates (where the law is Markovian), the simulation a run's
// durations (drawRunDurations, simulation/duration_draws.h).
struct DurationModel {
  DurationLaw law = DurationLaw::exponential;
  std::vector<double> rate;  // [0, n)
  std::vector<int> instant;  // the activities 1 to n-2 of duration 0, in index order
};

DurationModel exponentialDurations(const Project& project);

// Whether every activity completes at a constant rate while in progress,
// rate[i], as the chains' formulas assume.
inline bool isMarkovian(const DurationModel& model) {
  return model.law == DurationLaw::exponential;
}

}  // namespace srcpsp
