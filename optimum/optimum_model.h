#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "project/project.h"

namespace srcpsp {

// The project as the dynamic program sees it: sets of activities as one
// word (bit i is activity i), the rates of the exponential durations, and
// what makes an activity eligible. An activity not finished and not in
// progress is eligible when it is a direct successor of the start activity
// (the start rule's early start) or when every transitive predecessor has
// finished. The end activity (n - 1) starting ends the project.
using ActivityWord = std::uint64_t;
inline constexpr int mostModelActivities = 64;

struct OptimumModel {
  int activityCount = 0;  // n
  int resourceCount = 0;  // K
  int end = 0;            // n - 1
  ActivityWord startSuccessors = 0;
  std::vector<ActivityWord> predecessors;  // [0, n): transitive predecessor sets
  std::vector<double> rate;                // [0, n): 1 / duration
  int phases = 1;                          // Erlang: each duration K phases of rate K rate[i]
  std::vector<double> requirement;         // [0, n*K), row of activity i at i*K
  std::vector<double> availability;        // [0, K)
  bool wholeAmounts = true;                // every amount a whole number below 2^52
  // Where at most four resources have whole amounts below 2^14: the amounts
  // in 16-bit lanes, and the availabilities with each lane's top bit set,
  // so that a set fits exactly when subtracting its lanes leaves every top
  // bit set (the amounts of a set that fits stay below 2^14, so no lane
  // borrows from the next).
  bool packed = false;
  std::vector<std::uint64_t> packedNeed;  // [0, n)
  std::uint64_t packedRoom = 0;
};

inline constexpr std::uint64_t laneTops = 0x8000800080008000ull;

// Empty when the model takes the project, else why it cannot (a duration
// that is not a positive number, a negative or not-a-number amount, more
// activities than the words hold).
std::string modelRefusal(const Project& project);

// For a project modelRefusal accepts.
OptimumModel buildOptimumModel(const Project& project);

inline ActivityWord bitOf(int activity) {
  assert(activity >= 0 && activity < mostModelActivities);
  return ActivityWord{1} << activity;
}

// The activities not in finished that an activity in progress or about to
// start may be: every eligible one and those in progress.
inline ActivityWord openActivities(const OptimumModel& m, ActivityWord finished) {
  ActivityWord open = 0;
  const ActivityWord all = m.activityCount == 64 ? ~ActivityWord{0} : bitOf(m.activityCount) - 1;
  for (ActivityWord rest = all & ~finished; rest; rest &= rest - 1) {
    const int x = std::countr_zero(rest);
    if ((m.startSuccessors & bitOf(x)) || (m.predecessors[x] & ~finished) == 0) open |= bitOf(x);
  }
  return open;
}

inline bool endEligible(const OptimumModel& m, ActivityWord finished) {
  return (m.startSuccessors & bitOf(m.end)) || (m.predecessors[m.end] & ~finished) == 0;
}

inline const double* requirementOf(const OptimumModel& m, int activity) {
  assert(activity >= 0 && activity < m.activityCount);
  return m.requirement.data() + static_cast<std::size_t>(activity) * m.resourceCount;
}

// Whether the activities of set fit the availabilities together: the
// amounts summed in increasing activity order, so that the answer is the
// set's own (and a subset of a set that fits fits too).
bool fitsTogether(const OptimumModel& m, ActivityWord set);

}  // namespace srcpsp
