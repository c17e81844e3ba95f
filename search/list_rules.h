#pragma once

#include <vector>

#include "project/project.h"

namespace srcpsp {

// Priority lists from classic rules over the schedule of mean durations
// without resources (earliest and latest times against the critical-path
// length), ties by activity number:
//   latestFinish   increasing latest finish (LFT)
//   latestStart    increasing latest start (LST)
//   minimumSlack   increasing latest start minus earliest start (MSLK)
//   mostSuccessors decreasing number of transitive successors (MTS)
//   rankWeight     decreasing duration plus the durations of the direct
//                  successors (GRPW)
//   earliestStart  increasing earliest start (EST)
// On links with a cycle the times do not exist: every rule gives 0 .. n-1.
enum class ListRule {
  latestFinish,
  latestStart,
  minimumSlack,
  mostSuccessors,
  rankWeight,
  earliestStart
};

inline constexpr ListRule listRules[] = {ListRule::latestFinish, ListRule::latestStart,
                                         ListRule::minimumSlack, ListRule::mostSuccessors,
                                         ListRule::rankWeight,   ListRule::earliestStart};

std::vector<int> ruleList(const Project& project, ListRule rule);

}  // namespace srcpsp
