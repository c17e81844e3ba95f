/*
 * Gathers into one StartRuleTables the pointers and counts that the start rule reads, and builds
 * the two sets it starts from. Nothing but those two sets is copied: the other arrays stay in the
 * project, set, duration, relation and policy tables, so resizing one of their vectors afterwards
 * would leave a dangling pointer here.
 */
#include "policy/start_tables.h"

namespace srcpsp {

StartRuleTables makeStartRuleTables(const Project& project, const ActivitySetTables& sets,
                                    const DurationModel& durations,
                                    const PrecedenceRelations& relations,
                                    const PolicyTables& policy) {
  StartRuleTables t;
  t.activityCount = project.activityCount;
  t.resourceCount = project.resourceCount;
  t.blockCount = sets.blockCount;
  t.availability = project.availability.data();
  t.requirement = project.requirement.data();
  t.durations = &durations;
  t.rate = durations.rate.data();
  t.blockOf = sets.blockOf.data();
  t.bitOf = sets.bitOf.data();
  t.successorStart = project.successorStart.data();
  t.successorCount = project.successorCount.data();
  t.orderedSuccessors = policy.orderedSuccessors.data();
  t.predecessorMask = relations.predecessorMask.data();
  t.priorityRank = policy.priorityRank.data();
  t.ssPredecessorCount = policy.ssPredecessorCount.data();
  t.ssPredecessorMask = policy.ssPredecessorMask.data();
  t.initialFinishedSet.assign(sets.blockCount, 0);
  t.initialNotStartedSet.assign(sets.blockCount, 0);
  // Activity 0 counts as finished from the outset, so there must be at least one activity. With 18
  // activities the words become {1, 0} here and {0xFFFE, 0x3} in the not-started set.
  insert(t.initialFinishedSet.data(), sets, 0);
  for (int i = 1; i < project.activityCount; ++i) insert(t.initialNotStartedSet.data(), sets, i);
  return t;
}

}  // namespace srcpsp
