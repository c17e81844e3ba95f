/*
 * Checks a project and turns it into the model the dynamic program works on. modelRefusal has to
 * accept the project first, because buildOptimumModel divides by the durations and shifts bits by
 * activity number without testing either. Building closes the predecessor sets, inverts the
 * durations into rates, and settles whether the amounts are whole and then whether they pack into
 * lanes. fitsTogether is the plain test of a set against the availabilities, for amounts of any
 * kind.
 */
#include "optimum/optimum_model.h"

#include <cmath>

namespace srcpsp {
namespace {

// Under this bound, 2^52, the sum of a set that fits and one more amount stays below 2^53, where
// doubles hold whole numbers exactly. Infinity fails the second test.
bool wholeBelow52(double x) { return x == std::floor(x) && x < 4503599627370496.0; }

// Each activity's predecessors, closed by repeated passes over the links
// (at most n passes: a pass adds every path one link longer).
std::vector<ActivityWord> transitivePredecessors(const Project& p) {
  std::vector<ActivityWord> pred(p.activityCount, 0);
  // The sets only grow, so the loop ends even if the links form a cycle.
  for (bool changed = true; changed;) {
    changed = false;
    for (int a = 0; a < p.activityCount; ++a)
      for (const int s : successorsOf(p, a)) {
        const ActivityWord before = pred[s];
        pred[s] |= bitOf(a) | pred[a];
        changed = changed || pred[s] != before;
      }
  }
  return pred;
}

void packAmounts(OptimumModel& m) {
  bool small = m.wholeAmounts && m.resourceCount <= 4;
  for (const double a : m.requirement) small = small && a < 16384.0;
  for (const double a : m.availability) small = small && a < 16384.0;
  if (!small) return;
  m.packed = true;
  m.packedNeed.assign(m.activityCount, 0);
  // Each lane starts at 2^15 plus its availability: with 5 available, a need of 5 leaves 0x8000
  // and fits, while 6 leaves 0x7FFF and does not. Unused lanes keep their top bit and never
  // refuse.
  m.packedRoom = laneTops;
  for (int k = 0; k < m.resourceCount; ++k) {
    m.packedRoom += static_cast<std::uint64_t>(m.availability[k]) << (16 * k);
    for (int i = 0; i < m.activityCount; ++i)
      m.packedNeed[i] += static_cast<std::uint64_t>(requirementOf(m, i)[k]) << (16 * k);
  }
}

}  // namespace

std::string modelRefusal(const Project& p) {
  if (p.activityCount < 2) return "a project needs a start and an end activity";
  if (p.activityCount > mostModelActivities)
    return "more than " + std::to_string(mostModelActivities) + " activities";
  for (int i = 1; i + 1 < p.activityCount; ++i)
    if (!(p.duration[i] > 0.0) || !std::isfinite(p.duration[i]))
      return "activity " + std::to_string(i + 1) +
             " has a duration that is not a positive number: the model needs exponential "
             "durations with positive means";
  // Written as a negated comparison so that NaN is refused too.
  for (const double a : p.requirement)
    if (!(a >= 0.0)) return "a requirement is negative or not a number";
  for (const double a : p.availability)
    if (!(a >= 0.0)) return "an availability is negative or not a number";
  return {};
}

OptimumModel buildOptimumModel(const Project& p) {
  OptimumModel m;
  m.activityCount = p.activityCount;
  m.resourceCount = p.resourceCount;
  m.end = p.activityCount - 1;
  m.predecessors = transitivePredecessors(p);
  for (const int s : successorsOf(p, 0))
    if (s != 0) m.startSuccessors |= bitOf(s);
  m.rate.assign(p.activityCount, 0.0);
  // The start and the end keep rate 0; their durations are neither checked nor used.
  for (int i = 1; i + 1 < p.activityCount; ++i) m.rate[i] = 1.0 / p.duration[i];
  m.requirement = p.requirement;
  m.availability = p.availability;
  for (const double a : m.requirement) m.wholeAmounts = m.wholeAmounts && wholeBelow52(a);
  for (const double a : m.availability) m.wholeAmounts = m.wholeAmounts && wholeBelow52(a);
  // Must follow the two loops above, since packing depends on the final wholeAmounts.
  packAmounts(m);
  return m;
}

bool fitsTogether(const OptimumModel& m, ActivityWord set) {
  for (int k = 0; k < m.resourceCount; ++k) {
    double used = 0.0;
    for (ActivityWord rest = set; rest; rest &= rest - 1)
      used += requirementOf(m, std::countr_zero(rest))[k];
    if (used > m.availability[k]) return false;
  }
  return true;
}

}  // namespace srcpsp
