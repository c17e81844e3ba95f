#pragma once

#include <cstdint>
#include <vector>

#include "policy/policy_tables.h"
#include "project/activity_set.h"
#include "project/duration_model.h"
#include "project/precedence.h"
#include "project/project.h"

namespace srcpsp {

// Everything the start rule reads, as flat arrays, built once per policy.
// The pointers refer to the tables it was made from, which must outlive it.
struct StartRuleTables {
  int activityCount = 0;  // n
  int resourceCount = 0;  // K
  int blockCount = 0;
  const double* availability = nullptr;  // [0, K)
  const double* requirement = nullptr;   // [0, n*K)
  const DurationModel* durations = nullptr;
  const double* rate = nullptr;                // [0, n): durations->rate
  const int* blockOf = nullptr;                // [0, n)
  const SetWord* bitOf = nullptr;              // [0, n)
  const int* successorStart = nullptr;         // [0, n]
  const int* successorCount = nullptr;         // [0, n)
  const int* orderedSuccessors = nullptr;      // successor lists by decreasing rank
  const SetWord* predecessorMask = nullptr;    // [0, n*blockCount)
  const int* priorityRank = nullptr;           // [0, n)
  const int* ssPredecessorCount = nullptr;     // [0, n)
  const SetWord* ssPredecessorMask = nullptr;  // [0, n*blockCount)
  std::vector<SetWord> initialFinishedSet;     // {0}
  std::vector<SetWord> initialNotStartedSet;   // {1, ..., n-1}
};

StartRuleTables makeStartRuleTables(const Project& project, const ActivitySetTables& sets,
                                    const DurationModel& durations,
                                    const PrecedenceRelations& relations,
                                    const PolicyTables& policy);

}  // namespace srcpsp
