#pragma once

#include <vector>

#include "project/project.h"

namespace srcpsp {

// The network complexity as the project library defines it: the links of
// the file (each pair of activities once, those of the start and the end
// activity included) per activity, the two dummies counted. The J30 set
// gives 1.5, 1.8125 and 2.125 for its classes 1.5, 1.8 and 2.1.
double networkComplexity(const Project& project);
int linkCount(const Project& project);  // the links counted there

// The resource strength of each resource (Kolisch):
//   (availability - largest single requirement) /
//   (peak usage of the earliest-start schedule at mean durations -
//    largest single requirement),
// 0 where the resource is exactly enough for its most demanding activity, 1
// where the earliest-start schedule never needs more than the largest
// requirement (the resource never binds) and the resource holds that one.
// Not a number where neither formula applies (the schedule never needs more
// than the largest requirement, which the resource cannot hold), and for
// every resource when the links hold a cycle.
std::vector<double> resourceStrengths(const Project& project);  // [0, K)

}  // namespace srcpsp
