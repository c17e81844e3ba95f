/*
 * Sizes one worker's buffers for a project shape and lends them to the start rule as a context of
 * raw pointers.
 */
#include "evaluation/generation_scratch.h"

namespace srcpsp {

GenerationScratch createGenerationScratch(int activityCount, int resourceCount, int blockCount) {
  const std::size_t n = static_cast<std::size_t>(activityCount);
  GenerationScratch s;
  s.activityCount = activityCount;
  s.resourceCount = resourceCount;
  s.blockCount = blockCount;
  s.candidateFinishedSet.assign(blockCount, 0);
  s.newlyEligible.assign(n, 0);
  s.transitionHash.assign(2 * n, 0);
  s.eligibleList.assign(n, 0);
  s.activeList.assign(n, 0);
  s.eligibleFlags.assign(n, 0);
  s.finishedSet.assign(blockCount, 0);
  s.notStartedSet.assign(blockCount, 0);
  s.remaining.assign(resourceCount, 0.0);
  return s;
}

// The context owns nothing: it holds only while the scratch lives and its vectors keep their
// storage. Contexts from one scratch share the same arrays, whose contents are not cleared here.
StartContext scratchContext(GenerationScratch& s) {
  StartContext c;
  c.eligibleList = s.eligibleList.data();
  c.eligibleFlags = s.eligibleFlags.data();
  c.notStartedSet = s.notStartedSet.data();
  c.finishedSet = s.finishedSet.data();
  c.remaining = s.remaining.data();
  c.activeList = s.activeList.data();
  return c;
}

}  // namespace srcpsp
