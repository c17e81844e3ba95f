#include "tests/literal_simulation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "policy/start_rule.h"
#include "simulation/duration_draws.h"

namespace srcpsp {
namespace {

// The durations from source, or from the stream of key where there is one.
double literalMean(const StartRuleTables& t, RandomSource& source, const StreamKey* key, int runs) {
  const int n = t.activityCount;
  std::vector<double> sampled(n), finish(n), remaining(t.resourceCount);
  std::vector<SetWord> finished(t.blockCount), notStarted(t.blockCount);
  std::vector<std::uint8_t> flags(n);
  std::vector<int> eligible(n), merged(n), active(n), newly(n), index(n);
  for (int i = 0; i < n; ++i) index[i] = i;
  DurationSource durations = key ? streamDurations(*key) : dialogueDurations(source);
  double makespanSum = 0.0;
  for (int run = 0; run < runs; ++run) {
    std::fill(finish.begin(), finish.end(), 0.0);
    std::fill(merged.begin(), merged.end(), 0);
    sampled[0] = 0.0;
    sampled[n - 1] = 0.0;
    drawRunDurations(*t.durations, durations, run, DurationSlots{sampled.data(), index.data()});
    if (!key) source = durations.dialogueStart;
    double now = 0.0;
    StartContext c{
        eligible.data(), 0, flags.data(), notStarted.data(), finished.data(), remaining.data(),
        active.data(),   0};
    auto onStart = [&](int a) { finish[a] = sampled[a] + now; };
    initialDecision(t, c, onStart);
    for (;;) {
      if (c.activeCount == 0) return std::numeric_limits<double>::quiet_NaN();
      int e = c.activeList[0], position = 0;
      for (int p = 1; p < c.activeCount; ++p)
        if (finish[c.activeList[p]] < finish[e]) e = c.activeList[position = p];
      now = finish[e];
      if (e == n - 1) break;
      c.finishedSet[t.blockOf[e]] |= t.bitOf[e];
      for (int k = 0; k < t.resourceCount; ++k)
        c.remaining[k] += t.requirement[e * t.resourceCount + k];
      std::copy(c.activeList + position + 1, c.activeList + c.activeCount, c.activeList + position);
      --c.activeCount;
      const int fresh = collectNewlyEligible(t, c, e, newly.data());
      if (fresh == 0) {
      } else if (c.eligibleCount == 0) {
        std::copy(newly.begin(), newly.begin() + fresh, c.eligibleList);
        c.eligibleCount = fresh;
      } else {
        c.eligibleCount =
            mergeEligible(t, c.eligibleList, c.eligibleCount, newly.data(), fresh, merged.data());
        std::copy(merged.begin(), merged.begin() + c.eligibleCount, c.eligibleList);
      }
      startEligible(t, c, onStart);
      compactEligible(c);
    }
    makespanSum += finish[n - 1];
  }
  return makespanSum / static_cast<double>(runs);
}

}  // namespace

double simulatePolicyLiteral(const StartRuleTables& t, RandomSource& source, int runs) {
  return literalMean(t, source, nullptr, runs);
}

double simulatePolicyLiteral(const StartRuleTables& t, const StreamKey& key, int runs) {
  RandomSource unused;
  return literalMean(t, unused, &key, runs);
}

}  // namespace srcpsp
