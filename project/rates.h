#pragma once

#include <vector>

#include "project/project.h"

namespace srcpsp {

// Per activity 1/duration, or 0.0 for a duration that is not positive
// (zero, negative or not a number).
std::vector<double> computeRates(const Project& project);  // [0, n)

}  // namespace srcpsp
