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
//   asked for (graphKernel), the      the same with graph: runs walk the
//    sliced kernels                   decision graph (walkRun)
//
// Up to 64 activities few are in progress at once, and unless the counts
// are sliced the scan is the cheaper. Beyond, the window pays where many
// are in progress, as in the J90 and J120 files. The fourteen variants
// (eleven without SSE2) are listed in Variants; chooseKernel picks none of
// the graph's.

#include "simulation/simulated_run.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <type_traits>

#include "policy/start_rule.h"
#include "project/activity_set.h"
#include "simulation/decision_graph.h"
#include "simulation/simulation.h"

namespace srcpsp {
namespace {

// The remaining amounts as the packed word, held in a register for the run:
// the SS test and every resource in one subtraction.
struct PackedAmounts {
  static constexpr AmountKind kind = AmountKind::packed;
  std::uint64_t remaining = 0;
  PackedAmounts(const RunTables&, unsigned char* image)
      : remaining(*imagePart<std::uint64_t>(image, 0)) {}
  bool take(const ActivityState* state, int a) { return takeUnlessHeldBack(state, a, false); }
  // The same where the SS test is the caller's: held back clears the guard
  // of the lane of the count.
  bool takeUnlessHeldBack(const ActivityState* state, int a, bool heldBack) {
    const std::uint64_t difference = (remaining | packedGuards) - state[a].demand;
    if (((difference & packedGuards) ^ (std::uint64_t{heldBack} << 63)) != packedGuards)
      return false;
    remaining = difference ^ packedGuards;
    return true;
  }
  void give(const ActivityState* state, int e) { remaining += state[e].demand; }
  static void releaseSsSuccessor(ActivityState* state, int s) { state[s].demand -= packedSsUnit; }
};

// Any other amounts: the rule's own steps, so that rounding comes out alike.
struct RuleAmounts {
  static constexpr AmountKind kind = AmountKind::rounded;
  double* remaining;
  const StartRuleTables& rule;
  const int* activityAt;
  RuleAmounts(const RunTables& t, unsigned char* image)
      : remaining(imagePart<double>(image, 0)), rule(*t.rule), activityAt(t.activityAt.data()) {}
  bool take(const ActivityState* state, int p) {
    return state[p].ssPending == 0 && takeResources(rule, remaining, activityAt[p]);
  }
  void give(const ActivityState*, int p) {
    const double* need =
        rule.requirement + static_cast<std::size_t>(activityAt[p]) * rule.resourceCount;
    for (int k = 0; k < rule.resourceCount; ++k) remaining[k] += need[k];
  }
  static void releaseSsSuccessor(ActivityState* state, int s) { --state[s].ssPending; }
};

// The lowest member of a set of count words, or -1.
inline int firstMember(const std::uint64_t* words, int count) {
  for (int w = 0; w < count; ++w)
    if (words[w] != 0) return 64 * w + std::countr_zero(words[w]);
  return -1;
}

// Visits the set as it stands, lowest position first; a true answer
// removes the position.
template <class Visit>
void visitMembers(std::uint64_t* words, int count, Visit&& visit) {
  for (int w = 0; w < count; ++w)
    for (std::uint64_t rest = words[w]; rest != 0; rest &= rest - 1)
      if (visit(64 * w + std::countr_zero(rest))) words[w] ^= rest & -rest;
}

// The eligible set of up to 64 * Words activities, held in registers for
// the run.
template <int Words>
struct FixedWords {
  static constexpr EligibleForm form = Words == 1 ? EligibleForm::oneWord : EligibleForm::twoWords;
  std::uint64_t bits[Words];
  FixedWords(const RunTables& t, unsigned char* image) {
    std::memcpy(bits, image + t.layout.eligibleBits, sizeof(bits));
  }
  void insert(unsigned position, bool member) {
    for (int w = 0; w < Words; ++w)
      bits[w] |= std::uint64_t(member & (position / 64 == unsigned(w))) << (position % 64);
  }
  int first() const { return firstMember(bits, Words); }
  template <class Visit>
  void pass(Visit&& visit) {
    visitMembers(bits, Words, visit);
  }
};

// Any number of activities, in the image.
struct Words {
  static constexpr EligibleForm form = EligibleForm::anyWords;
  std::uint64_t* words;
  int count;
  Words(const RunTables& t, unsigned char* image)
      : words(imagePart<std::uint64_t>(image, t.layout.eligibleBits)), count(t.eligibleWords) {}
  void insert(unsigned position, bool member) {
    words[position / 64] |= std::uint64_t{member} << (position % 64);
  }
  int first() const { return firstMember(words, count); }
  template <class Visit>
  void pass(Visit&& visit) {
    visitMembers(words, count, visit);
  }
};

// The activities in progress in the order in which they started; the next
// completion is the first entry with the smallest finish time, so at equal
// times the one that started first. This is the rule as it stands, for
// finish times that may not be comparable (not-a-number).
struct InStartOrder {
  static constexpr FinishOrder order = FinishOrder::startOrder;
  ActiveEntry* entries;
  int count = 0;
  explicit InStartOrder(RunBuffers& b) : entries(b.active.data()) {}
  bool empty() const { return count == 0; }
  void add(ActiveEntry entry) { entries[count++] = entry; }
  ActiveEntry takeNext() {
    int best = 0;
    for (int p = 1; p < count; ++p)
      if (entries[p].finish < entries[best].finish) best = p;
    const ActiveEntry next = entries[best];
    for (int p = best + 1; p < count; ++p) entries[p - 1] = entries[p];
    --count;
    return next;
  }
};

// The same choice where finish times are never not-a-number: entries kept
// by increasing finish time and, at equal times, in start order, so the next
// completion is the first. A run adds each activity once, so the entries of
// a run fit [0, n) with the first one moving up. Below them lies the guard
// of time 0 (startRuns).
struct ByFinishTime {
  static constexpr FinishOrder order = FinishOrder::byFinishTime;
  ActiveEntry* entries;
  int first = 0, end = 0;
  long long added = 0, moved = 0;  // for chooseActiveKernel
  explicit ByFinishTime(RunBuffers& b) : entries(b.active.data() + 1) {}
  bool empty() const { return first == end; }
  // Below the first entry lies a time not above any new one: one taken
  // before, or the guard of time 0.
  void add(ActiveEntry entry) {
    int p = end++;
    for (; entries[p - 1].finish > entry.finish; --p) entries[p] = entries[p - 1];
    ++added;
    moved += end - 1 - p;
    entries[p].finish = entry.finish;
    entries[p].position = entry.position;
  }
  ActiveEntry takeNext() { return entries[first++]; }
};

#if defined(__SSE2__)
// Two neighbouring slots of finish times in order, own, and the two below
// them, with their positions: where the new time x with position xp goes
// after every time not above it, each slot takes the larger of the time
// below it and the smaller of its own and x, and the position goes along.
struct PlacedPair {
  __m128d finish;
  __m128i position;
};

inline PlacedPair placeInPair(__m128d own, __m128d below, __m128i ownP, __m128i belowP, __m128d x,
                              __m128i xp) {
  const __m128i later = _mm_castpd_si128(_mm_cmpgt_pd(own, x));
  const __m128i shifted = _mm_castpd_si128(_mm_cmpgt_pd(below, x));
  const __m128i placed = _mm_or_si128(_mm_and_si128(later, xp), _mm_andnot_si128(later, ownP));
  return PlacedPair{
      _mm_max_pd(_mm_min_pd(x, own), below),
      _mm_or_si128(_mm_and_si128(shifted, belowP), _mm_andnot_si128(shifted, placed))};
}
#endif

// The same order, for many activities in progress at once: where a new
// finish time goes among the last placeWindow entries, they take it in
// pairs of slots without a branch (placeInPair). Finish times and positions lie apart, from
// placeWindow guards of time 0 on, and above the last entry lies the time
// +inf. Without SSE2 every new time takes the plain insertion.
struct ByFinishTimeInWindow {
  static constexpr FinishOrder order = FinishOrder::window;
  double* finish;
  std::int64_t* position;
  int first = 0, end = 0;
  explicit ByFinishTimeInWindow(RunBuffers& b)
      : finish(b.finish.data() + placeWindow), position(b.position.data() + placeWindow) {
    finish[0] = std::numeric_limits<double>::infinity();
  }
  bool empty() const { return first == end; }
  void add(ActiveEntry entry) {
    const double x = entry.finish;
    if (finish[end - placeWindow] > x || !(x < std::numeric_limits<double>::infinity()))
      return addFarBack(entry);
#if defined(__SSE2__)
    const int low = end - placeWindow + 1;
    constexpr int pairs = placeWindow / 2;
    const __m128d vx = _mm_set1_pd(x);
    const __m128i vp = _mm_set1_epi64x(entry.position);
    __m128d own[pairs], below[pairs];
    __m128i ownP[pairs], belowP[pairs];
    for (int i = 0; i < pairs; ++i) {
      own[i] = _mm_loadu_pd(finish + low + 2 * i);
      below[i] = _mm_loadu_pd(finish + low + 2 * i - 1);
      ownP[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(position + low + 2 * i));
      belowP[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(position + low + 2 * i - 1));
    }
    for (int i = 0; i < pairs; ++i) {
      const PlacedPair placed = placeInPair(own[i], below[i], ownP[i], belowP[i], vx, vp);
      _mm_storeu_pd(finish + low + 2 * i, placed.finish);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(position + low + 2 * i), placed.position);
    }
    finish[++end] = std::numeric_limits<double>::infinity();
#else
    addFarBack(entry);
#endif
  }
  void addFarBack(ActiveEntry entry) {
    int p = end++;
    for (; p > first && finish[p - 1] > entry.finish; --p)
      finish[p] = finish[p - 1], position[p] = position[p - 1];
    finish[p] = entry.finish;
    position[p] = entry.position;
    finish[end] = std::numeric_limits<double>::infinity();
  }
  ActiveEntry takeNext() {
    const ActiveEntry next{finish[first], static_cast<int>(position[first])};
    ++first;
    return next;
  }
};

#if defined(__SSE2__)
// The same order for up to eight activities in progress, held in registers
// as four pairs of lanes, +inf beyond the last; a new time takes its place
// by placeInPair, and taking the first moves every lane down
// by one. A ninth entry, or a time of +inf, marks the run as overflowed:
// it is run again with the entries in memory.
struct InRegisters {
  static constexpr FinishOrder order = FinishOrder::registers;
  __m128d finish[4];
  __m128i position[4];
  int count = 0;
  bool overflowed = false;
  explicit InRegisters(RunBuffers&) {
    for (int i = 0; i < 4; ++i)
      finish[i] = _mm_set1_pd(std::numeric_limits<double>::infinity()),
      position[i] = _mm_setzero_si128();
  }
  bool empty() const { return count == 0; }
  void add(ActiveEntry entry) {
    if (count == 8 || !(entry.finish < std::numeric_limits<double>::infinity())) {
      overflowed = true;
      return;
    }
    ++count;
    const __m128d x = _mm_set1_pd(entry.finish);
    const __m128i xp = _mm_set1_epi64x(entry.position);
    __m128d belowF = _mm_setzero_pd();
    __m128i belowP = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
      const __m128d own = finish[i], below = _mm_shuffle_pd(belowF, own, 1);
      const __m128i ownP = position[i], belowPos = _mm_castpd_si128(_mm_shuffle_pd(
                                            _mm_castsi128_pd(belowP), _mm_castsi128_pd(ownP), 1));
      const PlacedPair placed = placeInPair(own, below, ownP, belowPos, x, xp);
      finish[i] = placed.finish;
      position[i] = placed.position;
      belowF = own;
      belowP = ownP;
    }
  }
  ActiveEntry takeNext() {
    const ActiveEntry next{_mm_cvtsd_f64(finish[0]),
                           static_cast<int>(_mm_cvtsi128_si64(position[0]))};
    const __m128d inf = _mm_set1_pd(std::numeric_limits<double>::infinity());
    for (int i = 0; i < 4; ++i) {
      const __m128d above = i < 3 ? finish[i + 1] : inf;
      const __m128i aboveP = i < 3 ? position[i + 1] : _mm_setzero_si128();
      finish[i] = _mm_shuffle_pd(finish[i], above, 1);
      position[i] = _mm_castpd_si128(
          _mm_shuffle_pd(_mm_castsi128_pd(position[i]), _mm_castsi128_pd(aboveP), 1));
    }
    --count;
    return next;
  }
};
#endif

// What a run returns as blocked where its entries in registers overflowed:
// it goes again with them in memory.
constexpr int overflowedRun = -2;

template <class Eligible>
constexpr int wordsOf = 1;
template <int Words>
constexpr int wordsOf<FixedWords<Words>> = Words;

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

  // A sliced run between two completions (the last at time now), its
  // durations in image: its state as saveState wrote it, and its activities
  // in progress.
  Run(const RunTables& t, unsigned char* image, const std::uint64_t* state, const Active& active,
      double now) requires sliced : Run(t, image, active) {
    amounts_.remaining = state[0];
    for (int w = 0; w < words; ++w) {
      eligible_.bits[w] = state[1 + w];
      notStarted_[w] = state[1 + words + w];
      std::copy_n(state + 1 + 2 * words + w * Planes, Planes, predecessorPlanes_[w]);
    }
    now_ = now;
  }

  // The state of a sliced run as stateWords words: the remaining amounts,
  // the eligible set, the not-started set, the planes word by word.
  static constexpr int stateWords = 1 + words * (2 + Planes);
  static constexpr int notStartedWord = 1 + words;
  void saveState(std::uint64_t* state) const requires sliced {
    state[0] = amounts_.remaining;
    for (int w = 0; w < words; ++w) {
      state[1 + w] = eligible_.bits[w];
      state[1 + words + w] = notStarted_[w];
      std::copy_n(predecessorPlanes_[w], Planes, state + 1 + 2 * words + w * Planes);
    }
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

// The durations of activities 1 to count in index order, two at a time:
// the draws in two chains of the generator, every other state each, and
// the two divisions in one instruction.
void drawDurations(ActivityState* state, const int* position, const double* rate, int count,
                   RandomSource& source, const double* logTable) {
  constexpr std::uint32_t twoStepMultiplier = randomMultiplier * randomMultiplier;
  constexpr std::uint32_t twoStepIncrement = randomMultiplier * randomIncrement + randomIncrement;
  std::uint32_t odd = source.state * randomMultiplier + randomIncrement;
  std::uint32_t even = odd * randomMultiplier + randomIncrement;
  int i = 1;
  for (; i + 1 <= count; i += 2) {
    const double logs[2] = {logTable[(odd >> 16) & 0x7FFFu], logTable[(even >> 16) & 0x7FFFu]};
    double durations[2];
#if defined(__SSE2__)
    _mm_storeu_pd(durations, _mm_div_pd(_mm_loadu_pd(logs), _mm_loadu_pd(rate + i)));
#else
    durations[0] = logs[0] / rate[i];
    durations[1] = logs[1] / rate[i + 1];
#endif
    state[position[i]].sampledDuration = durations[0];
    state[position[i + 1]].sampledDuration = durations[1];
    source.state = even;
    odd = odd * twoStepMultiplier + twoStepIncrement;
    even = even * twoStepMultiplier + twoStepIncrement;
  }
  if (i <= count) state[position[i]].sampledDuration = logTable[drawRandom(source)] / rate[i];
}

// The durations of activities 1 to count of run `run` from the stream,
// two uniforms a block, in full precision.
void streamDurations(ActivityState* state, const int* position, const double* rate, int count,
                     const StreamKey& key, long long run) {
  double uniform[2];
  for (int i = 1; i <= count; i += 2) {
    runUniforms(key, static_cast<std::uint64_t>(run), static_cast<std::uint32_t>((i - 1) / 2),
                uniform);
    state[position[i]].sampledDuration = -std::log(1.0 - uniform[0]) / rate[i];
    if (i < count)
      state[position[i + 1]].sampledDuration = -std::log(1.0 - uniform[1]) / rate[i + 1];
  }
}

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
void startRuns(const RunTables& t, RunBuffers& b) {
  assert(b.image.size() >= t.layout.bytes && b.finish.size() >= placeWindow + t.activityCount + 1u);
  resetImage<false>(t, b.image.data());
  b.active[0] = ActiveEntry{};
}

// The image for run `run`, with its n-2 durations in index order; the
// dialogue's source is at the run's draws and ends after them.
template <bool Sliced>
void setUpRun(const RunTables& t, unsigned char* image, DurationSource& source, long long run,
              const double* logTable) {
  resetImage<Sliced>(t, image);
  ActivityState* state = imagePart<ActivityState>(image, t.layout.activity);
  const double* rate = t.rule->rate;
  const int* position = t.listPosition.data();
  if (source.kind == DurationKind::stream)
    return streamDurations(state, position, rate, t.activityCount - 2, source.key, run);
  drawDurations(state, position, rate, t.activityCount - 2, source.dialogueStart, logTable);
}

// One kernel: the classes of a Run and its planes.
template <class AmountsType, class EligibleType, class ActiveType, int PlaneCount,
          bool Graph = false>
struct Variant {
  using Amounts = AmountsType;
  using Eligible = EligibleType;
  using Active = ActiveType;
  static constexpr int planes = PlaneCount;
  static constexpr bool graph = Graph;
  static constexpr KernelChoice choice{Amounts::kind, Eligible::form, planes, Active::order, Graph};
};

// Every kernel there is (see the map at the top).
using Variants = std::tuple<
    Variant<PackedAmounts, FixedWords<1>, ByFinishTime, 2>,
    Variant<PackedAmounts, FixedWords<1>, ByFinishTime, 4>,
#if defined(__SSE2__)
    Variant<PackedAmounts, FixedWords<1>, InRegisters, 2>,
    Variant<PackedAmounts, FixedWords<1>, InRegisters, 4>,
    Variant<PackedAmounts, FixedWords<1>, InRegisters, 2, true>,
#endif
    Variant<PackedAmounts, FixedWords<1>, ByFinishTime, 2, true>,
    Variant<PackedAmounts, FixedWords<2>, ByFinishTimeInWindow, 2, true>,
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

// Keeps nothing: a run that decides an edge of the graph needs the state
// the rule leaves, not the finish times.
struct Untracked {
  void add(ActiveEntry) {}
};

// Visits the positions not started in state from and started in state to,
// lowest first: what the rule started between them, in the order of its
// pass.
template <int Words, class Visit>
void visitStartedBetween(const std::uint64_t* from, const std::uint64_t* to, int notStartedWord,
                         Visit&& visit) {
  for (int w = 0; w < Words; ++w)
    for (std::uint64_t s = from[notStartedWord + w] & ~to[notStartedWord + w]; s != 0; s &= s - 1)
      visit(64 * w + std::countr_zero(s));
}

// The same positions as an edge holds them: a byte each, up to four.
template <int Words>
std::uint32_t startedBetween(const std::uint64_t* from, const std::uint64_t* to,
                             int notStartedWord) {
  std::uint32_t started = 0;
  int count = 0;
  visitStartedBetween<Words>(from, to, notStartedWord, [&](int p) {
    started =
        count == 4 ? graphManyStarts : started | static_cast<std::uint32_t>(p + 1) << (8 * count++);
  });
  return started;
}

// The edge of the graph from node for the completion at position e, as the
// rule decides it from the node's state (image: any with the demands), or 0
// where it leads to a node the full graph has no room for.
template <class V>
std::uint64_t decideEdge(const RunTables& t, DecisionGraph& g, unsigned char* image,
                         std::uint32_t node, int e) {
  using Deciding = RunOf<V, Untracked>;
  Deciding run(t, image, nodeState(g, node), Untracked(), 0.0);
  run.completeAt(e);
  std::uint64_t state[graphStateWordsMax];
  run.saveState(state);
  g.decisions.fetch_add(1, std::memory_order_relaxed);
  const std::uint32_t target = findOrAddNode(g, state);
  if (target == 0) return 0;
  const std::uint32_t started = startedBetween<wordsOf<typename V::Eligible>>(
      nodeState(g, node), state, Deciding::notStartedWord);
  addEdge(g, node, e, target - 1, started);
  return target | static_cast<std::uint64_t>(started) << 32;
}

// What a run along the graph returns where the rule has to run it from the
// start instead: the run stalls, or a node it leads to does not fit the
// full graph.
constexpr int runByRule = -3;

// One run along the graph from its root, its durations in the image: per
// completion one edge, which also names what the rule starts (more than
// four: the states of its two nodes do), decided by the rule where the
// graph does not know it yet. The next node's line is fetched while the
// starts take their places. The activities in progress stay in registers
// (no slow path takes them): where the graph cannot lead the run to its
// end, it returns runByRule.
template <class V, class Active = typename V::Active>
double walkRun(const RunTables& t, DecisionGraph& g, RunBuffers& b, int& blocked) {
  const ActivityState* state = imagePart<ActivityState>(b.image.data(), t.layout.activity);
  Active active(b);
  for (const int p : t.initialActive) active.add(ActiveEntry{state[p].sampledDuration + 0.0, p});
  const int end = t.endPosition;
  constexpr int words = wordsOf<typename V::Eligible>;
  constexpr int notStartedWord = RunOf<V, Untracked>::notStartedWord;
  std::uint32_t node = 0;
  for (;;) {
    if constexpr (requires { active.overflowed; }) {
      if (active.overflowed) return blocked = overflowedRun, 0.0;
    }
    if (active.empty()) return blocked = runByRule, 0.0;
    const ActiveEntry next = active.takeNext();
    if (next.position == end) return next.finish;
    std::uint64_t edge = edgeOf(g.nodes[node], next.position);
    if (edge == 0 && (edge = decideEdge<V>(t, g, b.image.data(), node, next.position)) == 0)
      return blocked = runByRule, 0.0;
    const std::uint32_t target = static_cast<std::uint32_t>(edge) - 1;
    __builtin_prefetch(&g.nodes[target]);
    std::uint32_t started = static_cast<std::uint32_t>(edge >> 32);
    if (started == graphManyStarts) {
      visitStartedBetween<words>(
          nodeState(g, node), nodeState(g, target), notStartedWord, [&](int p) {
            active.add(ActiveEntry{state[p].sampledDuration + next.finish, p});
          });
    } else {
      for (; started != 0; started >>= 8) {
        const int p = static_cast<int>(started & 0xFF) - 1;
        active.add(ActiveEntry{state[p].sampledDuration + next.finish, p});
      }
    }
    node = target;
  }
}

// One run of variant V, from the image of its durations (which a sliced
// run leaves as it found it).
template <class V, class Active = typename V::Active>
double runOnce(const RunTables& t, DecisionGraph* g, RunBuffers& b, int& blocked) {
  if constexpr (V::graph) {
    const double makespan = walkRun<V, Active>(t, *g, b, blocked);
    if (blocked != runByRule) return makespan;
    blocked = -1;
  }
  return RunOf<V, Active>(t, b).complete(blocked);
}

// The chunk of runs with the kernel of variant V, a function of its own.
template <class V>
[[gnu::noinline]] Stall runRange(const RunTables& t, DecisionGraph* g, RunBuffers& b,
                                 DurationSource source, long long first, long long last,
                                 double* makespans, const std::atomic<long long>& earliestStall) {
  const double* logTable = negativeLogTable();
  for (long long r = first; r < last; ++r) {
    if (earliestStall.load(std::memory_order_relaxed) < r) break;
    setUpRun<(V::planes > 0)>(t, b.image.data(), source, r, logTable);
    int blocked = -1;
    makespans[r] = runOnce<V>(t, g, b, blocked);
#if defined(__SSE2__)
    if constexpr (std::is_same_v<typename V::Active, InRegisters>) {
      if (blocked == overflowedRun) {
        resetImage<true>(t, b.image.data());
        blocked = -1;
        makespans[r] = runOnce<V, ByFinishTime>(t, g, b, blocked);
      }
    }
#endif
    if (blocked >= 0) return Stall{r, blocked};
  }
  return Stall{};
}

// The entries a new finish time moves up, on average over the pilot's runs
// with the entries in memory, by the plain insertion of variant V.
template <class V>
double movedPerAdd(const RunTables& t, int pilotRuns) {
  RunBuffers b;
  fitRunBuffers(b, t);
  startRuns(t, b);
  DurationSource source;
  long long added = 0, moved = 0;
  for (int r = 0; r < pilotRuns; ++r) {
    setUpRun<(V::planes > 0)>(t, b.image.data(), source, r, negativeLogTable());
    RunOf<V> run(t, b);
    int blocked = -1;
    run.complete(blocked);
    if (blocked >= 0) break;
    added += run.active().added;
    moved += run.active().moved;
  }
  return added == 0 ? 0.0 : static_cast<double>(moved) / static_cast<double>(added);
}

bool registersLikely(const RunTables& t, int pilotRuns) {
  return withVariant(t.kernel, [&]<class V>() {
    if constexpr (std::is_same_v<typename V::Active, ByFinishTime> && V::planes > 0) {
      // Measured on J30 projects: the registers are the faster from about
      // 0.8 entries moved per new finish time on.
      return movedPerAdd<V>(t, pilotRuns) >= 0.8;
    }
    return false;
  });
}

// The state after the decision at time 0: the graph's root.
template <class V>
std::shared_ptr<DecisionGraph> graphFromRoot(const RunTables& t, std::uint32_t capacity) {
  RunBuffers b;
  fitRunBuffers(b, t);
  startRuns(t, b);
  using Root = RunOf<V>;
  std::uint64_t root[graphStateWordsMax];
  Root(t, b).saveState(root);
  return createDecisionGraph(root, Root::stateWords, capacity);
}

}  // namespace

KernelChoice chooseKernel(const KernelFacts& f) {
  const int words = (f.activityCount + 63) / 64;
  const bool sliceable = words <= 2 && !f.anyWholeTest && f.largestPredecessorCount < 16;
  const int planes = f.largestPredecessorCount < 4 ? 2 : slicedPlanes;
  const FinishOrder general =
      f.finishTimesOrdered ? FinishOrder::byFinishTime : FinishOrder::startOrder;
  constexpr AmountKind packed = AmountKind::packed;
  if (!f.packable) return {AmountKind::rounded, EligibleForm::anyWords, 0, general};
  if (words == 1 && !sliceable) return {packed, EligibleForm::oneWord, 0, FinishOrder::startOrder};
  if (words == 1 && !f.finishTimesOrdered)
    return {packed, EligibleForm::oneWord, slicedPlanes, FinishOrder::startOrder};
  if (words == 1) return {packed, EligibleForm::oneWord, planes, FinishOrder::byFinishTime};
  if (words == 2 && sliceable && planes == 2 && f.finishTimesOrdered)
    return {packed, EligibleForm::twoWords, 2, FinishOrder::window};
  return {packed, EligibleForm::anyWords, 0, general};
}

bool isKernelVariant(const KernelChoice& choice) {
  return std::apply([&](auto... v) { return ((choice == decltype(v)::choice) || ...); },
                    Variants{});
}

void chooseActiveKernel(RunTables& t, long long runs) {
  // The pilot takes a sixteenth of the runs at most; below 64, the choice
  // hardly matters.
  const int pilotRuns = static_cast<int>(std::min(runs / 16, 256LL));
  KernelChoice& kernel = t.kernel;
  if (kernel.order == FinishOrder::registers) kernel.order = FinishOrder::byFinishTime;
  KernelChoice registers = kernel;
  registers.order = FinishOrder::registers;
  if (kernel.order != FinishOrder::byFinishTime || !isKernelVariant(registers) || pilotRuns < 64)
    return;
  if (registersLikely(t, pilotRuns)) kernel = registers;
}

std::shared_ptr<DecisionGraph> graphKernel(RunTables& t, std::uint32_t capacity) {
  KernelChoice graph = t.kernel;
  graph.graph = true;
  if (!isKernelVariant(graph)) return nullptr;
  std::shared_ptr<DecisionGraph> built = withVariant(graph, [&]<class V>() {
    if constexpr (V::graph) return graphFromRoot<V>(t, capacity);
    return std::shared_ptr<DecisionGraph>();
  });
  if (built) t.kernel = graph;
  return built;
}

void fitRunBuffers(RunBuffers& b, const RunTables& t) {
  const std::size_t n = t.activityCount, slots = placeWindow + n + 1;
  if (b.image.size() < t.layout.bytes) b.image.resize(t.layout.bytes);
  if (b.active.size() < n + 1) b.active.resize(n + 1);
  if (b.finish.size() >= slots) return;
  b.finish.assign(slots, 0.0);
  b.position.assign(slots, 0);
}

Stall simulateRuns(const RunTables& t, DecisionGraph* graph, RunBuffers& b,
                   const DurationSource& source, long long first, long long last, double* makespans,
                   const std::atomic<long long>& earliestStall) {
  assert(graph || !t.kernel.graph);
  startRuns(t, b);
  DurationSource at = source;
  if (at.kind == DurationKind::dialogue)
    skipDraws(at.dialogueStart, static_cast<std::uint64_t>(std::max(t.activityCount - 2, 0)) *
                                    static_cast<std::uint64_t>(first));
  return withVariant(t.kernel, [&]<class V>() {
    return runRange<V>(t, graph, b, at, first, last, makespans, earliestStall);
  });
}

}  // namespace srcpsp
