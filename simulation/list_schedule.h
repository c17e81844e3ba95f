#pragma once

#include <vector>

#include "policy/start_tables.h"
#include "project/project.h"
#include "project/resource_usage.h"

namespace srcpsp {

// The policy's deterministic list schedule: one run of the start rule, as a
// simulated run takes it, with every activity at its mean duration (the
// file's duration, 0 where it is not positive). The start and the end
// activity take 0 whatever the file says, as in the simulation, so the
// makespan is the time the end activity starts. Completions at the same
// time are taken one at a time in start order, each followed by the rule's
// decision, as a simulated run with these durations would take them.
struct ListSchedule {
  std::vector<double> start;    // [0, n); not a number where never started
  std::vector<double> finish;   // [0, n); the same
  std::vector<int> startOrder;  // the started activities as they started, 0 first
  double makespan = 0.0;        // not a number after a stall
  // Nothing was in progress before the end activity started: the policy
  // cannot finish the project, and the activities not started stay so.
  bool stalled = false;
  ResourceUsage usage;
};

ListSchedule listSchedule(const Project& project, const StartRuleTables& tables);

}  // namespace srcpsp
