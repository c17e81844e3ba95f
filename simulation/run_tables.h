#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "policy/packed_amounts.h"
#include "policy/start_tables.h"
#include "simulation/kernel_choice.h"
#include "simulation/sliced_counts.h"

namespace srcpsp {

// Whether an activity has started in a run. Activity 0 counts as started:
// it is never in the not-started set.
enum class ActivityStatus : std::uint8_t { notStarted, started };

// How the completion of an activity's last direct predecessor decides
// whether it becomes eligible (see fillEligibilityTests).
enum class EligibilityTest : std::uint8_t { becomes, never, whole };

// What a run reads of one activity.
struct ActivityInfo {
  int successorStart = 0;  // into RunTables::successors
  int successorEnd = 0;
  int ssSuccessorStart = 0;  // into RunTables::ssSuccessors
  int ssSuccessorEnd = 0;
  EligibilityTest eligibility = EligibilityTest::becomes;
};

// What a run changes of one activity.
struct ActivityState {
  double sampledDuration = 0.0;
  std::uint64_t demand = 0;        // packed (packed_amounts.h): requirements and SS predecessors
                                   // not started (the lane of the count is 0 in the remaining
                                   // amounts)
  int ssPending = 0;               // otherwise: SS predecessors not started
  int unfinishedPredecessors = 0;  // direct ones, activity 0 aside
  ActivityStatus status = ActivityStatus::notStarted;
};

// An activity in progress (by list position) and its finish time.
struct ActiveEntry {
  double finish = 0.0;
  int position = 0;
};

// The state every run resets lies in one block, so that a run starts with a
// single copy of the block as the decision at time 0 leaves it. Byte offsets:
struct RunImageLayout {
  std::size_t remaining = 0;     // K doubles or one packed word
  std::size_t activity = 0;      // n ActivityState, by list position
  std::size_t eligibleBits = 0;  // bit p of word p / 64: the activity at list position p
  std::size_t finishedSet = 0;   // blockCount words
  std::size_t bytes = 0;         // the block's size
};

// What a simulated run reads, laid out once per policy and shared read-only
// by every worker.
//
// A run names each activity by its position in the order of decreasing
// priorityRank (the priority list), and the per-activity tables go in that
// order. So the eligible activities, held by the rule as a list in that
// order, are a set of bits: bit p stands for the activity at position p, the
// list is the set read from bit 0 up, and merging is setting bits.
struct RunTables {
  const StartRuleTables* rule = nullptr;
  int activityCount = 0;      // n
  int resourceCount = 0;      // K
  int eligibleWords = 0;      // ceil(n / 64)
  bool anyWholeTest = false;  // else the finished set is never read
  // No activity has the rate 0, so no finish time is not-a-number.
  bool finishTimesOrdered = false;
  int endPosition = 0;  // of activity n-1
  // The kernel the tables are laid out for. With kernel.planes > 0 (up to
  // 128 activities without the whole test, counts below 16) the counts of
  // unfinished direct predecessors go as bit planes (sliced_counts.h), a
  // word of planes per 64 positions, and an activity is held back while one
  // of its SS predecessors is in the set of those not started. The activity
  // states then hold neither count, and a run changes them only in their
  // durations.
  KernelChoice kernel;
  std::vector<std::uint64_t>
      predecessorPlanes;  // [0, eligibleWords * slicedPlanes): word w from w * slicedPlanes
  std::vector<std::uint64_t>
      successorBits;  // [0, n * eligibleWords): the successors of each position
  std::vector<std::uint64_t> ssPredecessorBits;  // the same for its SS predecessors
  std::vector<std::uint64_t> becomesBits;        // [0, eligibleWords): eligibility test becomes
  std::vector<std::uint64_t> notStartedAtZero;   // [0, eligibleWords)
  std::vector<ActivityInfo> activity;            // [0, n), by list position
  std::vector<int> activityAt;                   // [0, n): the activity at each list position
  std::vector<int> listPosition;                 // [0, n): the list position of each activity
  std::vector<int> durationOffset;  // [0, n): its duration in the image's activity part, in doubles
  std::vector<int> successors;      // positions: the rule's successor lists
  std::vector<int> ssSuccessors;    // positions: second members of the pairs, by first member
  std::vector<int> initialActive;   // positions started at time 0, in start order
  RunImageLayout layout;
  std::vector<unsigned char> initialImage;  // [0, layout.bytes)
};

// The tables of rule (which must outlive them), laid out for the kernel
// chooseKernel picks; the registers are left to chooseActiveKernel.
RunTables buildRunTables(const StartRuleTables& rule);

// A part of a block laid out by RunImageLayout (storage from operator new,
// aligned for every part; the parts are written by copying the block).
template <class T>
T* imagePart(unsigned char* image, std::size_t offset) {
  return reinterpret_cast<T*>(image + offset);
}

}  // namespace srcpsp
