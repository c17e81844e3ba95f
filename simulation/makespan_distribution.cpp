/*
 * Moves the finite makespans to the front, sorts them, and reads both the histogram and the
 * distribution points from that one sorted array. Both fills need ascending values and at least
 * one of them, which the early return for no runs ensures.
 */
#include "simulation/makespan_distribution.h"

#include <algorithm>
#include <cmath>

namespace srcpsp {
namespace {

// The smallest of 1, 2, 2.5, 5 times a power of ten at least span / bins;
// for equal makespans, at least a bin's share of the makespan (or of 1).
double binWidth(double span, double low, int bins) {
  // A span of 130 in 60 bins needs at least 2.17, so power is 1 and the width 2.5.
  const double least = (span > 0.0 ? span : std::max(std::fabs(low), 1.0)) / bins;
  const double power = std::pow(10.0, std::floor(std::log10(least)));
  for (const double step : {1.0, 2.0, 2.5, 5.0})
    if (step * power >= least) return step * power;
  return 10.0 * power;
}

// Nearest rank: index ceil(q N) - 1 for q = 999/1000.
long long percentileIndex(long long count) { return (count * 999 + 999) / 1000 - 1; }

void fillHistogram(MakespanDistribution& d, const double* sorted, long long count) {
  const double low = sorted[0], high = sorted[percentileIndex(count)];
  const double width = binWidth(high - low, low, mostBins);
  // The quotients may round across a multiple: the loops settle it.
  double first = std::floor(low / width);
  while (first * width > low) first -= 1.0;
  // Equal makespans can lie on an edge and leave 0 bins: all at 100 give width 2, first 50, and so
  // one bin from 100 to 102.
  long long bins = std::max(1LL, static_cast<long long>(std::ceil(high / width) - first));
  while ((first + bins) * width < high) ++bins;
  for (long long b = 0; b <= bins; ++b) d.edges.push_back((first + b) * width);
  d.counts.assign(bins, 0);
  long long at = 0;
  for (long long b = 0; b < bins; ++b) {
    const double top = d.edges[b + 1];
    const bool last = b + 1 == bins;
    const long long from = at;
    while (at < count && (sorted[at] < top || (last && sorted[at] == top))) ++at;
    d.counts[b] = at - from;
  }
  d.above = count - at;
}

void fillPoints(MakespanDistribution& d, const double* sorted, long long count) {
  const long long points = std::min<long long>(mostPoints, count);
  for (long long k = 0; k < points; ++k) {
    // The indices run from 0 to count - 1; a single point would divide by 0, so it takes the only
    // run.
    const long long index = points == 1 ? count - 1 : k * (count - 1) / (points - 1);
    const double time = sorted[index];
    if (!d.ecdfTime.empty() && d.ecdfTime.back() == time) continue;
    // Counts the ties after index too, so the one point kept for a value has its full share: 2
    // among 1, 2, 2, 5 gets 3/4.
    const long long atOrBelow = std::upper_bound(sorted + index, sorted + count, time) - sorted;
    d.ecdfTime.push_back(time);
    d.ecdfProbability.push_back(static_cast<double>(atOrBelow) / static_cast<double>(count));
  }
}

}  // namespace

MakespanDistribution makespanDistribution(double* makespans, long long count) {
  // Not-a-number would break the ordering std::sort needs, so it is moved out first.
  double* finiteEnd =
      std::partition(makespans, makespans + count, [](double m) { return std::isfinite(m); });
  MakespanDistribution d;
  d.runs = finiteEnd - makespans;
  if (d.runs == 0) return d;
  std::sort(makespans, finiteEnd);
  fillHistogram(d, makespans, d.runs);
  fillPoints(d, makespans, d.runs);
  return d;
}

}  // namespace srcpsp
