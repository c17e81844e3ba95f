#include "simulation/makespan_quantiles.h"

#include <algorithm>
#include <limits>

namespace srcpsp {
namespace {

// Index ceil(count * numerator / denominator) - 1, exactly.
long long rankIndex(long long count, long long numerator, long long denominator) {
  return (count * numerator + denominator - 1) / denominator - 1;
}

// Increasing, not-a-number last.
bool sortsBefore(double a, double b) { return a < b || (b != b && a == a); }

}  // namespace

// Each selection leaves the values below its rank below it, so the next,
// higher rank is selected among those from it on.
MakespanQuantiles makespanQuantiles(SimulationWorkspace& workspace) {
  const long long count = workspace.completedRuns;
  if (count == 0) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    return MakespanQuantiles{none, none, none, none, none};
  }
  double* makespans = workspace.makespans.get();
  const long long ranks[4] = {rankIndex(count, 1, 2), rankIndex(count, 9, 10),
                              rankIndex(count, 19, 20), rankIndex(count, 99, 100)};
  double values[4];
  long long from = 0;
  for (int q = 0; q < 4; ++q) {
    std::nth_element(makespans + from, makespans + ranks[q], makespans + count, sortsBefore);
    values[q] = makespans[ranks[q]];
    from = ranks[q];
  }
  const double largest = *std::max_element(makespans + from, makespans + count, sortsBefore);
  return MakespanQuantiles{values[0], values[1], values[2], values[3], largest};
}

}  // namespace srcpsp
