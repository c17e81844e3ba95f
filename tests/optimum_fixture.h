#pragma once

// Small hand-made projects for the optimum, and two independent ways to the
// same figure: a plain memoised recursion over (finished, in progress) that
// tries every subset of the eligible activities, and a brute force over
// every elementary policy (every decision tree) of a tiny project.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "project/project.h"
#include "tests/policy_fixture.h"

namespace srcpsp::testing {

struct OptimumCase {
  const char* name;
  std::vector<double> availability;
  std::vector<ActivityRow> rows;
};

// The shapes: a resource shared by two chains; an early start (activity 3
// follows 1 but, as a successor of the start, may start at once); a choice
// where waiting is better than starting (activity 3 fits at time 0 but
// would hold the resource the long activity 2 needs as soon as 1 ends);
// fractional amounts; an end that does not follow everything; two
// resources over eight activities.
inline std::vector<OptimumCase> optimumCases() {
  return {
      {"SharedResource",
       {2},
       {{0, {0}, {1, 3}},
        {3, {1}, {2}},
        {2, {2}, {5}},
        {4, {1}, {4}},
        {1, {1}, {5}},
        {0, {0}, {}}}},
      {"EarlyStart",
       {3},
       {{0, {0}, {1, 2, 3}}, {2, {2}, {3}}, {5, {2}, {4}}, {1, {1}, {4}}, {0, {0}, {}}}},
      {"WaitingBeatsStarting",
       {1},
       {{0, {0}, {1, 3}},
        {1, {0}, {2}},
        {10, {1}, {4}},
        {10, {1}, {5}},
        {10, {0}, {5}},
        {0, {0}, {}}}},
      {"FractionalAmounts",
       {0.6},
       {{0, {0}, {1, 2, 3}}, {2, {0.1}, {4}}, {3, {0.2}, {4}}, {1.5, {0.3}, {4}}, {0, {0}, {}}}},
      {"EndNotAfterEverything",
       {1},
       {{0, {0}, {1, 2}}, {2, {1}, {4}}, {6, {1}, {3}}, {1, {0}, {}}, {0, {0}, {}}}},
      {"TwoResourcesEightActivities",
       {4, 3},
       {{0, {0, 0}, {1, 2, 3}},
        {3, {2, 1}, {4, 5}},
        {2, {2, 2}, {6}},
        {5, {1, 1}, {6}},
        {4, {3, 0}, {7}},
        {1, {1, 2}, {7}},
        {2.5, {2, 1}, {7}},
        {0, {0, 0}, {}}}},
  };
}

inline Project projectOfCase(const OptimumCase& c) { return projectOf(c.availability, c.rows); }

// Projects of 6 to 8 activities drawn from seed: links to later activities,
// whole durations 1 to 9, two resources.
inline Project drawnSmallProject(std::uint64_t seed) {
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  const auto draw = [&](int below) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return static_cast<int>(state % static_cast<std::uint64_t>(below));
  };
  const int n = 6 + draw(3);
  std::vector<ActivityRow> rows(n);
  std::vector<bool> hasPredecessor(n, false);
  for (int i = 1; i + 1 < n; ++i) {
    rows[i].duration = 1 + draw(9);
    rows[i].requirement = {static_cast<double>(draw(4)), static_cast<double>(draw(3))};
    for (int j = i + 1; j + 1 < n; ++j)
      if (draw(10) < 3) rows[i].successors.push_back(j), hasPredecessor[j] = true;
    if (rows[i].successors.empty()) rows[i].successors.push_back(n - 1);
  }
  rows[0].requirement = rows[n - 1].requirement = {0, 0};
  for (int i = 1; i + 1 < n; ++i)
    if (!hasPredecessor[i]) rows[0].successors.push_back(i);
  return projectOf({4, 3}, rows);
}

// The plain recursion, sets as words, every figure derived afresh.
class PlainRecursion {
 public:
  // maximalOnly: only decisions after which no eligible activity fits any
  // more (the policies that never wait).
  explicit PlainRecursion(const Project& p, bool maximalOnly = false)
      : p_(p), maximalOnly_(maximalOnly), before_(p.activityCount, 0) {
    for (int a = 0; a < p.activityCount; ++a) closePredecessors(a, a);
    for (const int s : successorsOf(p, 0)) startSuccessors_ |= 1ull << s;
  }

  double optimum() { return decide(1, 0); }

  // The value before the decision.
  double decide(std::uint64_t finished, std::uint64_t progress) {
    if (eligible(p_.activityCount - 1, finished, 0)) return 0.0;
    const auto key = std::make_pair(finished, progress);
    if (const auto it = memo_.find(key); it != memo_.end()) return it->second;
    std::uint64_t open = 0;
    for (int a = 1; a < p_.activityCount; ++a)
      if (eligible(a, finished, progress)) open |= 1ull << a;
    double best = std::numeric_limits<double>::infinity();
    for (std::uint64_t start = open;; start = (start - 1) & open) {
      if (fits(progress | start) && (progress | start) != 0 &&
          allowed(progress | start, open & ~start))
        best = std::min(best, hold(finished, progress | start));
      if (start == 0) break;
    }
    return memo_[key] = best;
  }

 private:
  void closePredecessors(int target, int from) {
    for (int a = 0; a < p_.activityCount; ++a)
      for (const int s : successorsOf(p_, a))
        if (s == from && !(before_[target] >> a & 1)) {
          before_[target] |= 1ull << a;
          closePredecessors(target, a);
        }
  }
  bool eligible(int a, std::uint64_t finished, std::uint64_t progress) const {
    if ((finished | progress) >> a & 1) return false;
    return (startSuccessors_ >> a & 1) || (before_[a] & ~finished) == 0;
  }
  bool fits(std::uint64_t set) const {
    for (int k = 0; k < p_.resourceCount; ++k) {
      double used = 0.0;
      for (int a = 0; a < p_.activityCount; ++a)
        if (set >> a & 1) used += requirementRow(p_, a)[k];
      if (used > p_.availability[k]) return false;
    }
    return true;
  }
  bool allowed(std::uint64_t progress, std::uint64_t left) const {
    if (!maximalOnly_) return true;
    for (int a = 0; a < p_.activityCount; ++a)
      if ((left >> a & 1) && fits(progress | 1ull << a)) return false;
    return true;
  }
  double hold(std::uint64_t finished, std::uint64_t progress) {
    double lambda = 0.0;
    for (int a = 0; a < p_.activityCount; ++a)
      if (progress >> a & 1) lambda += 1.0 / p_.duration[a];
    double value = 1.0 / lambda;
    for (int a = 0; a < p_.activityCount; ++a)
      if (progress >> a & 1)
        value +=
            (1.0 / p_.duration[a] / lambda) * decide(finished | 1ull << a, progress & ~(1ull << a));
    return value;
  }

  const Project& p_;
  bool maximalOnly_;
  std::vector<std::uint64_t> before_;
  std::uint64_t startSuccessors_ = 0;
  std::map<std::pair<std::uint64_t, std::uint64_t>, double> memo_;
};

}  // namespace srcpsp::testing
