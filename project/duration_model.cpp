/*
 * Builds the exponential model in one pass: a positive duration gives its rate, while any other,
 * NaN included, marks an inner activity as instant.
 */
#include "project/duration_model.h"

namespace srcpsp {

DurationModel exponentialDurations(const Project& project) {
  DurationModel model;
  model.law = DurationLaw::exponential;
  model.rate.assign(project.activityCount, 0.0);
  for (int i = 0; i < project.activityCount; ++i) {
    if (project.duration[i] > 0.0)
      model.rate[i] = 1.0 / project.duration[i];
    else if (i > 0 && i < project.activityCount - 1)
      model.instant.push_back(i);
  }
  return model;
}

}  // namespace srcpsp
