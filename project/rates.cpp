/*
 * Inverts each positive duration; NaN fails the comparison too, so its rate stays 0.0.
 */
#include "project/rates.h"

namespace srcpsp {

std::vector<double> computeRates(const Project& project) {
  std::vector<double> rate(project.activityCount, 0.0);
  for (int i = 0; i < project.activityCount; ++i)
    if (project.duration[i] > 0.0) rate[i] = 1.0 / project.duration[i];
  return rate;
}

}  // namespace srcpsp
