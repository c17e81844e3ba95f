#include "simulation/simulated_run.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "policy/start_rule.h"
#include "project/activity_set.h"
#include "simulation/simulation.h"

namespace srcpsp {
namespace {

// The tables and buffers of one worker as plain pointers, and the state of
// the run in progress; Amount is how the remaining amounts are kept.
template <class Amount>
struct Run {
  const RunTables& tables;
  const StartRuleTables& rule;
  const ActivityInfo* info;  // [0, n)
  unsigned char* image;
  Amount* remaining;         // [0, K), or the packed word
  ActivityState* state;      // [0, n)
  ActiveEntry* active;       // [0, activeCount), in start order
  std::uint64_t* eligible;   // [0, eligibleWords)
  SetWord* finished;         // [0, blockCount)
  int activeCount = 0;
  double now = 0.0;
};

template <class Amount>
Run<Amount> runOn(const RunTables& t, RunBuffers& b) {
  const RunImageLayout& l = t.layout;
  unsigned char* image = b.image.data();
  return Run<Amount>{t, *t.rule, t.activity.data(), image, imagePart<Amount>(image, l.remaining),
                     imagePart<ActivityState>(image, l.activity), imagePart<ActiveEntry>(image, l.activeList),
                     imagePart<std::uint64_t>(image, l.eligibleBits), imagePart<SetWord>(image, l.finishedSet)};
}

// The packed word: the SS test and every resource in one subtraction.
bool take(Run<std::uint64_t>& run, int a) {
  const std::uint64_t difference = (*run.remaining | packedGuards) - run.state[a].demand;
  if ((difference & packedGuards) != packedGuards) return false;
  *run.remaining = difference ^ packedGuards;
  return true;
}

void give(Run<std::uint64_t>& run, int e) { *run.remaining += run.state[e].demand; }
void releaseSsSuccessor(Run<std::uint64_t>& run, int s) { run.state[s].demand -= packedSsUnit; }

// Whole amounts as ints: subtracting and adding back is exact, so testing
// every resource before taking any gives what the rule's subtract-and-undo
// gives.
bool take(Run<int>& run, int a) {
  const int resources = run.tables.resourceCount;
  const int* need = run.tables.wholeRequirement.data() + static_cast<std::size_t>(a) * resources;
  if (run.state[a].ssPending != 0) return false;
  for (int k = 0; k < resources; ++k)
    if (run.remaining[k] < need[k]) return false;
  for (int k = 0; k < resources; ++k) run.remaining[k] -= need[k];
  return true;
}

void give(Run<int>& run, int e) {
  const int resources = run.tables.resourceCount;
  const int* need = run.tables.wholeRequirement.data() + static_cast<std::size_t>(e) * resources;
  for (int k = 0; k < resources; ++k) run.remaining[k] += need[k];
}

void releaseSsSuccessor(Run<int>& run, int s) { --run.state[s].ssPending; }

// Any other amounts: the rule's own steps, so that rounding comes out alike.
bool take(Run<double>& run, int a) {
  if (run.state[a].ssPending != 0) return false;
  return takeResources(run.rule, run.remaining, a);
}

void give(Run<double>& run, int e) {
  const int resources = run.tables.resourceCount;
  const double* need = run.rule.requirement + static_cast<std::size_t>(e) * resources;
  for (int k = 0; k < resources; ++k) run.remaining[k] += need[k];
}

void releaseSsSuccessor(Run<double>& run, int s) { --run.state[s].ssPending; }

// The n-2 draws in index order, then the decision at time 0, which is the
// same in every run: one copy of the image it leaves.
template <class Amount>
void setUpRun(Run<Amount>& run, RandomSource& source, const double* logTable) {
  const RunTables& t = run.tables;
  const int n = t.activityCount;
  std::memcpy(run.image, t.initialImage.data(), t.layout.bytes);
  ActivityState* state = run.state;
  const double* rate = run.rule.rate;
  for (int i = 1; i < n - 1; ++i) state[i].sampledDuration = logTable[drawRandom(source)] / rate[i];
  run.now = 0.0;
  run.activeCount = t.initialActiveCount;
  for (int p = 0; p < run.activeCount; ++p) run.active[p].finish = state[run.active[p].activity].sampledDuration + 0.0;
}

// The first entry with the smallest finish time: at equal times the one
// that started first.
inline int selectNextCompletion(const ActiveEntry* active, int count) {
  int best = 0;
  double earliest = active[0].finish;
  for (int p = 1; p < count; ++p)
    if (active[p].finish < earliest) earliest = active[best = p].finish;
  return best;
}

template <class Amount>
void completeActivity(Run<Amount>& run, int position) {
  const int e = run.active[position].activity;
  if (run.tables.anyFullTest) run.finished[run.rule.blockOf[e]] |= run.rule.bitOf[e];
  give(run, e);
  const int count = run.activeCount--;
  ActiveEntry* active = run.active;
  for (int p = position + 1; p < count; ++p) active[p - 1] = active[p];
}

// Whether x, whose direct predecessors have all finished now, is eligible:
// usually so; otherwise not yet eligible or started, and every transitive
// predecessor finished.
template <class Amount>
bool becomesEligible(const Run<Amount>& run, int x) {
  if (!run.info[x].fullTest) return true;
  const StartRuleTables& r = run.rule;
  return run.state[x].status == ActivityStatus::waiting &&
         containsAll(run.finished, r.predecessorMask + static_cast<std::size_t>(x) * r.blockCount, r.blockCount);
}

// The successors of e that become eligible, each at the completion of its
// last direct predecessor, the first moment it can.
template <class Amount>
void collectNewlyEligible(Run<Amount>& run, int e) {
  const int* successor = run.rule.orderedSuccessors;
  ActivityState* state = run.state;
  const int last = run.info[e].successorEnd;
  for (int s = run.info[e].successorStart; s < last; ++s) {
    const int x = successor[s];
    if (--state[x].unfinishedPredecessors != 0 || !becomesEligible(run, x)) continue;
    state[x].status = ActivityStatus::eligible;
    const unsigned position = run.info[x].listPosition;
    run.eligible[position / 64] |= std::uint64_t{1} << (position % 64);
  }
}

// The rule's test and start of one eligible activity. False when it is
// passed over.
template <class Amount>
bool tryStart(Run<Amount>& run, int a) {
  if (!take(run, a)) return false;
  ActivityState& started = run.state[a];
  started.status = ActivityStatus::started;
  const int* ssSuccessor = run.tables.ssSuccessors.data();
  const int last = run.info[a].ssSuccessorEnd;
  for (int s = run.info[a].ssSuccessorStart; s < last; ++s) releaseSsSuccessor(run, ssSuccessor[s]);
  run.active[run.activeCount++] = ActiveEntry{started.sampledDuration + run.now, a};
  return true;
}

// One pass over the eligible activities in decreasing rank, as they stand
// when it begins; a start clears the activity's bit.
template <class Amount>
void startEligible(Run<Amount>& run) {
  const int* activityAt = run.tables.activityAt.data();
  const int words = run.tables.eligibleWords;
  std::uint64_t* eligible = run.eligible;
  for (int w = 0; w < words; ++w)
    for (std::uint64_t bits = eligible[w]; bits != 0; bits &= bits - 1) {
      const int position = 64 * w + std::countr_zero(bits);
      if (tryStart(run, activityAt[position])) eligible[w] &= ~(bits & -bits);
    }
}

// With nothing in progress nothing changes any more: a held-back eligible
// activity, or else one that never became eligible, can never start.
template <class Amount>
int blockedActivity(const Run<Amount>& run) {
  for (int w = 0; w < run.tables.eligibleWords; ++w)
    if (run.eligible[w] != 0) return run.tables.activityAt[64 * w + std::countr_zero(run.eligible[w])];
  for (int i = 1; i < run.tables.activityCount; ++i)
    if (run.state[i].status != ActivityStatus::started) return i;
  return run.tables.activityCount - 1;
}

// One run after its set-up: completions until the end activity is selected.
// Returns the makespan, or sets blocked when the run stalls.
template <class Amount>
double completeRun(Run<Amount>& run, int& blocked) {
  const int end = run.tables.activityCount - 1;
  for (;;) {
    if (run.activeCount == 0) return blocked = blockedActivity(run), 0.0;
    const int position = selectNextCompletion(run.active, run.activeCount);
    const int e = run.active[position].activity;
    run.now = run.active[position].finish;
    if (e == end) return run.now;
    completeActivity(run, position);
    collectNewlyEligible(run, e);
    startEligible(run);
  }
}

template <class Amount>
Stall runRange(const RunTables& t, RunBuffers& b, RandomSource source, long long first,
               long long last, double* makespans, const std::atomic<long long>& earliestStall) {
  const double* logTable = negativeLogTable();
  Run<Amount> run = runOn<Amount>(t, b);
  for (long long r = first; r < last; ++r) {
    if (earliestStall.load(std::memory_order_relaxed) < r) break;
    setUpRun(run, source, logTable);
    int blocked = -1;
    makespans[r] = completeRun(run, blocked);
    if (blocked >= 0) return Stall{r, blocked};
  }
  return Stall{};
}

}  // namespace

RunBuffers createRunBuffers(const RunTables& t) { return RunBuffers{t.initialImage}; }

Stall simulateRuns(const RunTables& t, RunBuffers& b, RandomSource source, long long first,
                   long long last, double* makespans, const std::atomic<long long>& earliestStall) {
  switch (t.amounts) {
    case AmountKind::packed: return runRange<std::uint64_t>(t, b, source, first, last, makespans, earliestStall);
    case AmountKind::whole: return runRange<int>(t, b, source, first, last, makespans, earliestStall);
    case AmountKind::rounded: break;
  }
  return runRange<double>(t, b, source, first, last, makespans, earliestStall);
}

}  // namespace srcpsp
