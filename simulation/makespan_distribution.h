#pragma once

#include <vector>

namespace srcpsp {

// The shape of a policy's simulated makespans, for its figure: a histogram
// over bin edges taken from the makespans themselves, and points of their
// empirical distribution function. The same makespans give the same figure
// in any order.
//
// The bins are of one width, 1, 2, 2.5 or 5 times a power of ten, the
// smallest that covers the makespans from the least up to the 99.9th
// percentile (nearest rank) in at most mostBins bins (equal makespans: the
// smallest at least a bin's share of the makespan); the edges are multiples
// of the width, the last bin closed. The runs beyond the last
// edge (at most 0.1%) are counted apart. The points are the makespans at
// up to mostPoints ranks spread evenly from the least to the largest, each
// with the share of runs at or below it.
inline constexpr int mostBins = 60;
inline constexpr int mostPoints = 400;

struct MakespanDistribution {
  long long runs = 0;                   // the finite makespans
  std::vector<double> edges;            // [0, bins], increasing
  std::vector<long long> counts;        // [0, bins)
  long long above = 0;                  // runs beyond edges.back()
  std::vector<double> ecdfTime;         // [0, points), increasing
  std::vector<double> ecdfProbability;  // [0, points), increasing, the last 1
};

// Sorts the makespans [0, count) in place (those that are not finite, which
// no finished run has, are left out, after the others). No runs: empty.
MakespanDistribution makespanDistribution(double* makespans, long long count);

}  // namespace srcpsp
