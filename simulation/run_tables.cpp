#include "simulation/run_tables.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "policy/start_rule.h"
#include "project/bit_words.h"

namespace srcpsp {
namespace {

// The amounts pack (amountsPack), and the SS counts below 2^15 fit their
// lane of the demands.
bool packable(const StartRuleTables& t) {
  bool small = amountsPack(t);
  for (int a = 0; a < t.activityCount; ++a) small = small && t.ssPredecessorCount[a] < (1 << 15);
  return small;
}

// Ranks differ between activities (they come from a permutation), so the
// order by decreasing rank is the priority list.
void fillListPositions(const StartRuleTables& t, RunTables& r) {
  r.activityAt.resize(t.activityCount);
  for (int a = 0; a < t.activityCount; ++a) r.activityAt[a] = a;
  std::stable_sort(r.activityAt.begin(), r.activityAt.end(),
                   [&t](int u, int v) { return t.priorityRank[u] > t.priorityRank[v]; });
  r.listPosition.resize(t.activityCount);
  for (int p = 0; p < t.activityCount; ++p) r.listPosition[r.activityAt[p]] = p;
  r.endPosition = r.listPosition[t.activityCount - 1];
  static_assert(sizeof(ActivityState) % sizeof(double) == 0);
  constexpr int stride = sizeof(ActivityState) / sizeof(double);
  r.durationOffset.resize(t.activityCount);
  for (int a = 0; a < t.activityCount; ++a) r.durationOffset[a] = stride * r.listPosition[a];
}

void listSuccessors(const StartRuleTables& t, RunTables& r) {
  for (int p = 0; p < t.activityCount; ++p) {
    const int a = r.activityAt[p];
    r.activity[p].successorStart = static_cast<int>(r.successors.size());
    for (int s = t.successorStart[a]; s < t.successorStart[a] + t.successorCount[a]; ++s)
      r.successors.push_back(r.listPosition[t.orderedSuccessors[s]]);
    r.activity[p].successorEnd = static_cast<int>(r.successors.size());
  }
}

// For each activity q the activities whose SS predecessor q is; activity i
// is bit i % 16 of word i / 16.
void listSsSuccessors(const StartRuleTables& t, RunTables& r) {
  const int n = t.activityCount;
  std::vector<std::vector<int>> successors(n);
  for (int a = 0; a < n; ++a) {
    const ConstActivitySet mask = maskOf(t.ssPredecessorMask, t.blockCount, a);
    for (int b = 0; b < t.blockCount && t.ssPredecessorCount[a] > 0; ++b)
      for (SetWord word = mask[b]; word != 0; word &= word - 1)
        successors[r.listPosition[16 * b + std::countr_zero(word)]].push_back(r.listPosition[a]);
  }
  for (int p = 0; p < n; ++p) {
    r.activity[p].ssSuccessorStart = static_cast<int>(r.ssSuccessors.size());
    r.ssSuccessors.insert(r.ssSuccessors.end(), successors[p].begin(), successors[p].end());
    r.activity[p].ssSuccessorEnd = static_cast<int>(r.ssSuccessors.size());
  }
}

// An activity becomes eligible at the completion of its last direct
// predecessor if each of them started only once all of its own transitive
// predecessors had finished, as all do that became eligible that way. The
// exceptions come from the successors of activity 0, which are eligible at
// time 0 already (and so never again, like activity 0 itself): those of
// them with predecessors besides 0 may start early, and activities after
// them, as well as activities on a cycle, get the rule's whole test.
void fillEligibilityTests(const StartRuleTables& t, RunTables& r) {
  const int n = t.activityCount, blocks = t.blockCount;
  std::vector<bool> eligibleAtStart(n, false);
  for (int s = t.successorStart[0]; s < t.successorStart[0] + t.successorCount[0]; ++s)
    eligibleAtStart[t.orderedSuccessors[s]] = true;
  std::vector<SetWord> early(blocks, 0);
  for (int q = 0; q < n; ++q)
    if (eligibleAtStart[q] &&
        !equals(maskOf(t.predecessorMask, blocks, q), t.initialFinishedSet.data(), blocks))
      early[t.blockOf[q]] |= t.bitOf[q];
  for (int x = 0; x < n; ++x) {
    const ConstActivitySet mask = maskOf(t.predecessorMask, blocks, x);
    const bool onCycle = mask[t.blockOf[x]] & t.bitOf[x];
    EligibilityTest& test = r.activity[r.listPosition[x]].eligibility;
    if (onCycle || intersects(mask, early.data(), blocks)) test = EligibilityTest::whole;
    if (eligibleAtStart[x] || x == 0) test = EligibilityTest::never;
    r.anyWholeTest = r.anyWholeTest || test == EligibilityTest::whole;
  }
}

void fillActivityInfo(const StartRuleTables& t, RunTables& r) {
  r.activity.resize(t.activityCount);
  fillListPositions(t, r);
  listSuccessors(t, r);
  listSsSuccessors(t, r);
  fillEligibilityTests(t, r);
}

// The direct predecessors of each position, activity 0 aside. A successor
// listed twice counts once, as its completion counts down once.
std::vector<int> directPredecessorCounts(const RunTables& r) {
  std::vector<int> count(r.activityCount, 0), countedFrom(r.activityCount, -1);
  for (int p = 0; p < r.activityCount; ++p) {
    for (int s = r.activity[p].successorStart; s < r.activity[p].successorEnd; ++s) {
      const int x = r.successors[s];
      if (r.activityAt[p] == 0 || countedFrom[x] == p) continue;
      countedFrom[x] = p;
      ++count[x];
    }
  }
  return count;
}

std::size_t aligned(std::size_t bytes) { return (bytes + 7) / 8 * 8; }

RunImageLayout layoutFor(const StartRuleTables& t, int eligibleWords) {
  const std::size_t n = t.activityCount;
  RunImageLayout l;
  l.activity = aligned(std::max<std::size_t>(t.resourceCount, 1) * sizeof(double));
  l.eligibleBits = l.activity + n * sizeof(ActivityState);
  l.finishedSet = l.eligibleBits + eligibleWords * sizeof(std::uint64_t);
  l.bytes = aligned(l.finishedSet + t.blockCount * sizeof(SetWord));
  return l;
}

// The remaining amounts as the kind of the run keeps them.
void writeRemaining(const RunTables& r, const std::vector<double>& remaining,
                    unsigned char* image) {
  const std::size_t K = remaining.size();
  if (r.kernel.amounts == AmountKind::rounded)
    std::memcpy(image, remaining.data(), K * sizeof(double));
  else
    *imagePart<std::uint64_t>(image, 0) = packedAmounts(remaining.data(), static_cast<int>(K));
}

void writeLists(const StartContext& c, RunTables& r, unsigned char* image) {
  for (int p = 0; p < c.activeCount; ++p)
    r.initialActive.push_back(r.listPosition[c.activeList[p]]);
  std::uint64_t* bits = imagePart<std::uint64_t>(image, r.layout.eligibleBits);
  for (int p = 0; p < c.eligibleCount; ++p) setBit(bits, r.listPosition[c.eligibleList[p]]);
}

bool isStarted(const StartRuleTables& t, const StartContext& c, int a) {
  return !(c.notStartedSet[t.blockOf[a]] & t.bitOf[a]);
}

void writeActivityStates(const StartRuleTables& t, const StartContext& c, RunTables& r,
                         unsigned char* image) {
  const int n = t.activityCount;
  ActivityState* state = imagePart<ActivityState>(image, r.layout.activity);
  for (int p = 0; p < n; ++p) {
    const int a = r.activityAt[p];
    const bool started = isStarted(t, c, a);
    state[p].status = started ? ActivityStatus::started : ActivityStatus::notStarted;
    if (r.kernel.amounts == AmountKind::packed) state[p].demand = packedRequirement(t, a);
  }
  if (r.kernel.planes > 0) return;
  for (int q = 0; q < n; ++q) {
    if (state[q].status == ActivityStatus::started) continue;
    for (int s = r.activity[q].ssSuccessorStart; s < r.activity[q].ssSuccessorEnd; ++s) {
      ++state[r.ssSuccessors[s]].ssPending;
      state[r.ssSuccessors[s]].demand += r.kernel.amounts == AmountKind::packed ? packedSsUnit : 0;
    }
  }
  for (int f = 0; f < n; ++f)
    for (int s = r.activity[f].successorStart;
         s < r.activity[f].successorEnd && r.activityAt[f] != 0; ++s)
      ++state[r.successors[s]].unfinishedPredecessors;
}

// Bit p % 64 of plane i of word p / 64 is bit i of count[p].
std::vector<std::uint64_t> planesOf(const std::vector<int>& count, int words) {
  std::vector<std::uint64_t> planes(static_cast<std::size_t>(words) * slicedPlanes, 0);
  for (std::size_t p = 0; p < count.size(); ++p)
    for (int i = 0; i < slicedPlanes; ++i)
      if ((count[p] >> i) & 1) setBit(&planes[p / 64 * slicedPlanes + i], static_cast<int>(p % 64));
  return planes;
}

// The counts of direct predecessors as planes and the successors as bits;
// the SS predecessors as bits.
void sliceCounts(const StartRuleTables& t, const StartContext& c,
                 const std::vector<int>& predecessors, RunTables& r) {
  const int n = t.activityCount, words = r.eligibleWords;
  r.successorBits.assign(static_cast<std::size_t>(n) * words, 0);
  r.ssPredecessorBits.assign(static_cast<std::size_t>(n) * words, 0);
  r.becomesBits.assign(words, 0);
  r.notStartedAtZero.assign(words, 0);
  for (int p = 0; p < n; ++p) {
    const ActivityInfo& info = r.activity[p];
    const int a = r.activityAt[p];
    if (!isStarted(t, c, a)) setBit(r.notStartedAtZero.data(), p);
    if (info.eligibility == EligibilityTest::becomes) setBit(r.becomesBits.data(), p);
    for (int s = info.successorStart; s < info.successorEnd && a != 0; ++s)
      setBit(&r.successorBits[static_cast<std::size_t>(p) * words], r.successors[s]);
    for (int s = info.ssSuccessorStart; s < info.ssSuccessorEnd; ++s)
      setBit(&r.ssPredecessorBits[static_cast<std::size_t>(r.ssSuccessors[s]) * words], p);
  }
  r.predecessorPlanes = planesOf(predecessors, words);
}

// The rule's own decision at time 0, made once, written into the image.
void makeInitialImage(const StartRuleTables& t, const std::vector<int>& predecessors,
                      RunTables& r) {
  const int n = t.activityCount;
  std::vector<int> eligibleList(n), activeList(n);
  std::vector<std::uint8_t> flags(n);
  std::vector<SetWord> notStarted(t.blockCount), finished(t.blockCount);
  std::vector<double> remaining(t.resourceCount);
  StartContext c{
      eligibleList.data(), 0, flags.data(), notStarted.data(), finished.data(), remaining.data(),
      activeList.data(),   0};
  initialDecision(t, c, [](int) {});
  if (r.kernel.planes > 0) sliceCounts(t, c, predecessors, r);
  r.layout = layoutFor(t, r.eligibleWords);
  r.initialImage.assign(r.layout.bytes, 0);
  unsigned char* image = r.initialImage.data();
  writeRemaining(r, remaining, image);
  writeLists(c, r, image);
  std::memcpy(image + r.layout.finishedSet, finished.data(), t.blockCount * sizeof(SetWord));
  writeActivityStates(t, c, r, image);
}

}  // namespace

RunTables buildRunTables(const StartRuleTables& rule) {
  RunTables r;
  r.rule = &rule;
  r.activityCount = rule.activityCount;
  r.resourceCount = rule.resourceCount;
  r.eligibleWords = (rule.activityCount + 63) / 64;
  r.finishTimesOrdered = true;
  for (int i = 1; i < rule.activityCount - 1; ++i)
    r.finishTimesOrdered = r.finishTimesOrdered && rule.rate[i] > 0.0;
  fillActivityInfo(rule, r);
  const std::vector<int> predecessors = directPredecessorCounts(r);
  const int largest =
      predecessors.empty() ? 0 : *std::max_element(predecessors.begin(), predecessors.end());
  r.kernel = chooseKernel(KernelFacts{packable(rule), rule.activityCount, r.anyWholeTest, largest,
                                      r.finishTimesOrdered});
  makeInitialImage(rule, predecessors, r);
  return r;
}

}  // namespace srcpsp
