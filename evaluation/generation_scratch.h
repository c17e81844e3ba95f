#pragma once

#include <cstdint>
#include <vector>

#include "policy/start_rule.h"
#include "project/activity_set.h"

namespace srcpsp {

// The work areas of one worker of a generation: the finished set a
// transition reaches, the activities it makes eligible, the hashes of a
// slot's transitions and the next slot's, and room for one decided state
// (decideArrival) before it is committed to a store.
//
// Calling sequence: createGenerationScratch once per worker and project
// shape; every generation on that shape reuses it.
struct GenerationScratch {
  int activityCount = 0;  // n
  int resourceCount = 0;  // K
  int blockCount = 0;
  std::vector<SetWord> candidateFinishedSet;  // [0, blockCount)
  std::vector<int> newlyEligible;             // [0, n)
  std::vector<std::uint32_t> transitionHash;  // [0, 2n)
  std::vector<int> eligibleList;              // [0, n): the decided state's
  std::vector<int> activeList;                // [0, n)
  std::vector<std::uint8_t> eligibleFlags;    // [0, n)
  std::vector<SetWord> finishedSet;           // [0, blockCount)
  std::vector<SetWord> notStartedSet;         // [0, blockCount)
  std::vector<double> remaining;              // [0, K)
};

GenerationScratch createGenerationScratch(int activityCount, int resourceCount, int blockCount);

// Whether scratch was made for this shape.
inline bool fits(const GenerationScratch& scratch, int activityCount, int resourceCount,
                 int blockCount) {
  return scratch.activityCount == activityCount && scratch.resourceCount == resourceCount &&
         scratch.blockCount == blockCount;
}

// The scratch's decided state as the start rule sees it, both counts 0.
StartContext scratchContext(GenerationScratch& scratch);

}  // namespace srcpsp
