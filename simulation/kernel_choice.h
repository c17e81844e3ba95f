#pragma once

namespace srcpsp {

// How a run keeps the resource amounts. Where up to four resources are
// whole numbers below 2^11 (and SS predecessors below 2^15 each), every sum
// and difference the start rule forms is exact, and the amounts go as lanes
// of one word (packed): a start is tested before anything is taken, and a
// rejected one leaves nothing to undo. Otherwise the doubles change in the
// rule's own order, rounding and all (rounded); on whole amounts that gives
// the same decisions exactly.
enum class AmountKind { packed, rounded };

// The eligible set: one or two words held in registers for the run, or
// any number of words in the image.
enum class EligibleForm { oneWord, twoWords, anyWords };

// How the activities in progress give the next completion: scanned in start
// order (the rule as it stands, for finish times that may be not-a-number),
// or kept by finish time, by the plain insertion, among the last eight
// without a branch (window), or up to eight in registers.
enum class FinishOrder { startOrder, byFinishTime, window, registers };

// The kernel every run of a policy takes, chosen once when the run tables
// are built (chooseKernel) and, for the registers, by the pilot of
// chooseActiveKernel; the map of the variants heads run_kernel.h.
struct KernelChoice {
  AmountKind amounts = AmountKind::rounded;
  EligibleForm eligible = EligibleForm::anyWords;
  // The counts of unfinished direct predecessors as 2 or 4 bit planes
  // (sliced_counts.h); 0: a count per activity.
  int planes = 0;
  FinishOrder order = FinishOrder::startOrder;
  bool operator==(const KernelChoice&) const = default;
};

// What of a policy decides its kernel.
struct KernelFacts {
  bool packable = false;  // the amounts fit the packed word
  int activityCount = 0;
  bool anyWholeTest = false;        // some activity needs the rule's whole eligibility test
  int largestPredecessorCount = 0;  // direct ones, each counted once, activity 0 aside
  bool finishTimesOrdered = false;  // no activity has the rate 0
};

// One of the kernels run_kernel.h lists, for every facts.
KernelChoice chooseKernel(const KernelFacts& facts);

// Whether run_kernel.h lists that kernel.
bool isKernelVariant(const KernelChoice& choice);

}  // namespace srcpsp
