#pragma once

// The kernel of a simulated run, in variants: a class for each of the
// amounts, the eligible set and the activities in progress, and the number
// of bit planes of the counts of direct predecessors (KernelChoice). The
// choice is made once per policy, from its tables: chooseKernel, then the
// pilot of chooseActiveKernel for the registers. The benchmark files take
// the fast forms; every other input the general form (a count per
// activity, the eligible words in the image), which gives the same bits:
//
//   input                              kernel                          files
//   amounts packed:
//    up to 64 activities, counts < 16  FixedWords<1>, 2 planes (counts  J30, J60,
//                                      < 4) or 4, ByFinishTime or       patterson,
//                                      InRegisters (the pilot)          RG30
//    the same with a rate of 0         FixedWords<1>, 4, InStartOrder   patterson
//    up to 64 with a count of 16 on    FixedWords<1>, counts,           RG30
//     or the whole test                InStartOrder
//    65 to 128, counts < 4, no rate 0  FixedWords<2>, 2, window         J90, J120
//    any other                         Words, counts, ByFinishTime      RG300
//                                      (InStartOrder with a rate of 0)
//   amounts rounded (fractions, more   Words, counts, ByFinishTime
//    than 4 resources, 2^11 or more)   (InStartOrder with a rate of 0)
//
// Up to 64 activities few are in progress at once, and unless the counts
// are sliced the scan is the cheaper. Beyond, the window pays where many
// are in progress, as in the J90 and J120 files. The eleven variants
// (eight without SSE2) are listed in Variants. The amounts are in
// run_amounts.h, the eligible sets in eligible_set.h, the finish orders in
// finish_orders.h; chooseKernel and the pilot in kernel_choice.cpp.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "policy/start_rule.h"
#include "project/activity_set.h"
#include "simulation/duration_draws.h"
#include "simulation/eligible_set.h"
#include "simulation/finish_orders.h"
#include "simulation/run_amounts.h"
#include "simulation/simulated_run.h"

namespace srcpsp::kernel {

// One run from the image of the decision at time 0 to the selection of the
// end activity; the amounts, the eligible set and the activities in
// progress live in the three objects. Planes > 0: with FixedWords, the
// counts of predecessors go as that many bit planes (RunTables::countPlanes).
template <class Amounts, class Eligible, class Active, int Planes = 0>
class Run {
  static constexpr bool sliced = Planes > 0;
  static constexpr int words = sliced ? wordsOf<Eligible> : 1;

 public:
  Run(const RunTables& t, RunBuffers& b) : Run(t, b.image.data(), Active(b)) {
    if constexpr (sliced) copySlicedCounts();
    for (const int p : t.initialActive)
      active_.add(ActiveEntry{state_[p].sampledDuration + 0.0, p});
  }

  const Active& active() const { return active_; }

  // The makespan, or 0 with blocked set when the run stalls.
  double complete(int& blocked) {
    const int end = tables_.endPosition;
    for (;;) {
      if constexpr (requires { active_.overflowed; }) {
        if (active_.overflowed) return blocked = overflowedRun, 0.0;
      }
      if (active_.empty()) return blocked = blockedActivity(), 0.0;
      const ActiveEntry next = active_.takeNext();
      now_ = next.finish;
      if (next.position == end) return now_;
      completeAt(next.position);
    }
  }

  // The completion of the activity at position e, at the time of the run:
  // its amounts given back, the successors it makes eligible, the rule's
  // pass over the eligible set.
  void completeAt(int e) {
    amounts_.give(state_, e);
    if (!sliced && tables_.anyWholeTest) finish(activityAt_[e]);
    collectNewlyEligible(e);
    eligible_.pass([this](int p) { return tryStart(p); });
  }

  // With nothing in progress nothing changes any more: a held-back eligible
  // activity, or else one that never became eligible, can never start.
  int blockedActivity() const {
    const int position = eligible_.first();
    if (position >= 0) return activityAt_[position];
    for (int i = 1; i < tables_.activityCount; ++i)
      if (!started(tables_.listPosition[i])) return i;
    return tables_.activityCount - 1;
  }

 private:
  Run(const RunTables& t, unsigned char* image, const Active& active)
      : tables_(t), info_(t.activity.data()), activityAt_(t.activityAt.data()),
        successors_(t.successors.data()), ssSuccessors_(t.ssSuccessors.data()),
        state_(imagePart<ActivityState>(image, t.layout.activity)),
        finished_(imagePart<SetWord>(image, t.layout.finishedSet)), amounts_(t, image),
        eligible_(t, image), active_(active) {}

  // Enters a completed activity in the finished set, which only the whole
  // test reads.
  void finish(int activity) {
    finished_[tables_.rule->blockOf[activity]] |= tables_.rule->bitOf[activity];
  }

  // The rule's test for x, whose direct predecessors have all finished now
  // and which is not yet eligible or started: every transitive predecessor
  // finished.
  bool allPredecessorsFinished(int x) const {
    const StartRuleTables& r = *tables_.rule;
    return containsAll(finished_, r.predecessorMask + static_cast<std::size_t>(x) * r.blockCount,
                       r.blockCount);
  }

  // The successors of e that become eligible, each at the completion of its
  // last direct predecessor, the first moment it can; without a branch in
  // the usual case, where that moment settles it.
  void collectNewlyEligible(int e) {
    if constexpr (sliced) return collectSliced(e);
    const int last = info_[e].successorEnd;
    for (int s = info_[e].successorStart; s < last; ++s) {
      const int x = successors_[s];
      const bool lastPredecessor = --state_[x].unfinishedPredecessors == 0;
      const EligibilityTest test = info_[x].eligibility;
      if (test == EligibilityTest::whole) {
        if (lastPredecessor && allPredecessorsFinished(activityAt_[x])) eligible_.insert(x, true);
        continue;
      }
      eligible_.insert(x, lastPredecessor & (test == EligibilityTest::becomes));
    }
  }

  void copySlicedCounts() {
    for (int w = 0; w < words; ++w) {
      std::copy_n(&tables_.predecessorPlanes[w * slicedPlanes], Planes, predecessorPlanes_[w]);
      notStarted_[w] = tables_.notStartedAtZero[w];
    }
  }

  // Those successors of e become eligible whose count reaches 0 and whose
  // moment that is.
  void collectSliced(int e) {
    const std::uint64_t* successors = &tables_.successorBits[static_cast<std::size_t>(e) * words];
    for (int w = 0; w < words; ++w) {
      const std::uint64_t unfinished = countDown<Planes>(predecessorPlanes_[w], successors[w]);
      eligible_.bits[w] |= successors[w] & ~unfinished & tables_.becomesBits[w];
    }
  }

  // Up to 64 activities a pass tests few, and the SS test as a branch of
  // its own is the cheaper; beyond, one branch decides both tests.
  bool tryStartSliced(int p) {
    if constexpr (words == 2 && std::is_same_v<Amounts, PackedAmounts>) {
      if (!amounts_.takeUnlessHeldBack(state_, p, heldBack(p))) return false;
    } else {
      if (heldBack(p)) return false;
      if (!amounts_.take(state_, p)) return false;
    }
    notStarted_[p / 64] ^= std::uint64_t{1} << (p % 64);
    active_.add(ActiveEntry{state_[p].sampledDuration + now_, p});
    return true;
  }

  bool heldBack(int p) const {
    const std::uint64_t* ssPredecessors =
        &tables_.ssPredecessorBits[static_cast<std::size_t>(p) * words];
    std::uint64_t waiting = 0;
    for (int w = 0; w < words; ++w) waiting |= ssPredecessors[w] & notStarted_[w];
    return waiting != 0;
  }

  bool tryStart(int p) {
    if constexpr (sliced) return tryStartSliced(p);
    if (!amounts_.take(state_, p)) return false;
    state_[p].status = ActivityStatus::started;
    const int last = info_[p].ssSuccessorEnd;
    for (int s = info_[p].ssSuccessorStart; s < last; ++s)
      Amounts::releaseSsSuccessor(state_, ssSuccessors_[s]);
    active_.add(ActiveEntry{state_[p].sampledDuration + now_, p});
    return true;
  }

  bool started(int p) const {
    if constexpr (sliced) return !((notStarted_[p / 64] >> (p % 64)) & 1);
    return state_[p].status == ActivityStatus::started;
  }

  const RunTables& tables_;
  const ActivityInfo* info_;
  const int* activityAt_;
  const int* successors_;
  const int* ssSuccessors_;
  ActivityState* state_;
  SetWord* finished_;
  Amounts amounts_;
  Eligible eligible_;
  Active active_;
  double now_ = 0.0;
  std::uint64_t predecessorPlanes_[words][sliced ? Planes : 1] = {};  // sliced: the counts by word
  std::uint64_t notStarted_[words] = {};
};

// A fresh copy of the image. A sliced run changes no more of it than the
// remaining amounts and the durations, so only those are written anew,
// once the whole image has been copied before the first run of the tables.
template <bool Sliced>
void resetImage(const RunTables& t, unsigned char* image) {
  std::memcpy(image, t.initialImage.data(), Sliced ? t.layout.activity : t.layout.bytes);
}

// The buffers for runs of the tables, whatever kernel they served before:
// the whole image, and the guard below the entries of ByFinishTime, where
// InStartOrder keeps its first entry.
inline void startRuns(const RunTables& t, RunBuffers& b) {
  assert(b.image.size() >= t.layout.bytes && b.finish.size() >= placeWindow + t.activityCount + 1u);
  resetImage<false>(t, b.image.data());
  b.active[0] = ActiveEntry{};
}

// The image for run `run`, with its durations (drawRunDurations); a
// dialogue source is at the run's draws and ends after them.
template <bool Sliced>
void setUpRun(const RunTables& t, unsigned char* image, DurationSource& source, long long run) {
  static_assert(sizeof(ActivityState) % sizeof(double) == 0);
  resetImage<Sliced>(t, image);
  ActivityState* state = imagePart<ActivityState>(image, t.layout.activity);
  drawRunDurations(*t.rule->durations, source, run,
                   DurationSlots{&state[0].sampledDuration, t.durationOffset.data()});
}

// One kernel: the classes of a Run and its planes.
template <class AmountsType, class EligibleType, class ActiveType, int PlaneCount>
struct Variant {
  using Amounts = AmountsType;
  using Eligible = EligibleType;
  using Active = ActiveType;
  static constexpr int planes = PlaneCount;
  static constexpr KernelChoice choice{Amounts::kind, Eligible::form, planes, Active::order};
};

// Every kernel there is (see the map at the top).
using Variants = std::tuple<
    Variant<PackedAmounts, FixedWords<1>, ByFinishTime, 2>,
    Variant<PackedAmounts, FixedWords<1>, ByFinishTime, 4>,
#if defined(__SSE2__)
    Variant<PackedAmounts, FixedWords<1>, InRegisters, 2>,
    Variant<PackedAmounts, FixedWords<1>, InRegisters, 4>,
#endif
    Variant<PackedAmounts, FixedWords<1>, InStartOrder, 4>,
    Variant<PackedAmounts, FixedWords<1>, InStartOrder, 0>,
    Variant<PackedAmounts, FixedWords<2>, ByFinishTimeInWindow, 2>,
    Variant<PackedAmounts, Words, ByFinishTime, 0>, Variant<PackedAmounts, Words, InStartOrder, 0>,
    Variant<RuleAmounts, Words, ByFinishTime, 0>, Variant<RuleAmounts, Words, InStartOrder, 0>>;

// f instantiated for the variant of choice, which must be one of them.
template <class F, class... V>
auto withVariant(const KernelChoice& choice, F&& f, std::tuple<V...>*) {
  using Result = decltype(f.template operator()<std::tuple_element_t<0, Variants>>());
  Result result{};
  [[maybe_unused]] const bool found =
      ((choice == V::choice && (result = f.template operator()<V>(), true)) || ...);
  assert(found);
  return result;
}

template <class F>
auto withVariant(const KernelChoice& choice, F&& f) {
  return withVariant(choice, f, static_cast<Variants*>(nullptr));
}

template <class V, class Active = typename V::Active>
using RunOf = Run<typename V::Amounts, typename V::Eligible, Active, V::planes>;

}  // namespace srcpsp::kernel
