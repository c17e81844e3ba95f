// The backward pass over one level under phases. A decision state (F, X)
// with phase vector p holds for a time exponential with the total rate
// K lambda (lambda the sum of the rates of X in increasing activity order);
// a phase of activity a ends first with probability r_a / lambda. Where it
// is not a's last, the state stays (F, X) with p one higher in a's digit
// (a larger vector, so the vectors are computed from the largest down);
// else a completes and the state before the decision is (F + a, X - a) with
// p without a's digit, whose value the next level holds:
//   V(p)  = h + sum_a q_a W_a,   V2(p) = 2 h^2 + sum_a q_a (2 h W_a + W2_a)
// with h = 1/(K lambda). Then, as without phases, from the largest masks
// down: W(F, X, p) = min(V(F, X, p), W(F, X + j, p with a 0 for j)), an
// activity started at a decision beginning at phase 0.
#include "optimum/phase_values.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "optimum/open_list.h"

namespace srcpsp {
namespace {

constexpr std::uint64_t chunkGroups = 16;
constexpr double never = std::numeric_limits<double>::infinity();

// The phase vector without digit i, and with a digit 0 inserted at i.
std::uint64_t withoutDigit(std::uint64_t code, std::uint64_t power, std::uint64_t phases) {
  return code / (power * phases) * power + code % power;
}
std::uint64_t withZeroAt(std::uint64_t code, std::uint64_t power, std::uint64_t phases) {
  return code / power * (power * phases) + code % power;
}

// Where the completion of member i of a state leads: the end (0), the next
// level's group with nothing in progress, or a state of it.
struct Target {
  const double* mean = nullptr;  // nullptr: the end can start
  const double* square = nullptr;
  bool single = false;  // one value, whatever the phases (nothing in progress)
};

Target targetOf(const OptimumModel& m, const StateGroup& group, const OpenList& list, LocalMask x,
                int j, const StateLevel* next, const PhasedValues* nextValues) {
  const ActivityWord finished = group.finished | bitOf(list.activity[j]);
  if (endEligible(m, finished)) return Target{};
  if (next == nullptr) return Target{&never, &never, true};  // the last level: nowhere to go
  const long long g = findGroup(*next, finished);
  if (g < 0) return Target{&never, &never, true};  // cannot be: every completion was generated
  const ActivityWord after = setOfLocal(x & ~(LocalMask{1} << j), group.open);
  const LocalMask mask = localMaskOf(after, next->groups[g].open);
  const LevelValues& v = nextValues->values;
  if (mask == 0) return Target{&v.emptyMean[g], &v.emptySquare[g], true};
  const long long s = findState(*next, static_cast<std::uint64_t>(g), mask, next->groups[g].first);
  if (s < 0) return Target{&never, &never, true};
  const std::uint64_t at = nextValues->offset[s];
  return Target{&v.mean[at], &v.square[at], false};
}

struct StateWork {
  int members = 0;
  int local[mostOpenActivities];
  double rate[mostOpenActivities];
  std::uint64_t power[mostOpenActivities + 1];
  Target target[mostOpenActivities];
};

void holdState(const OptimumModel& m, const StateWork& w, std::uint64_t base, LevelValues& v) {
  const std::uint64_t K = static_cast<std::uint64_t>(m.phases);
  double lambda = 0.0;
  for (int i = 0; i < w.members; ++i) lambda += w.rate[i];
  const double h = 1.0 / (static_cast<double>(K) * lambda);
  for (std::uint64_t code = w.power[w.members]; code-- > 0;) {
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < w.members; ++i) {
      double a = 0.0, a2 = 0.0;
      if (code / w.power[i] % K + 1 < K) {
        a = v.mean[base + code + w.power[i]], a2 = v.square[base + code + w.power[i]];
      } else if (const Target& t = w.target[i]; t.mean) {
        const std::uint64_t at = t.single ? 0 : withoutDigit(code, w.power[i], K);
        a = t.mean[at], a2 = t.square[at];
      }
      const double q = w.rate[i] / lambda;
      s1 += q * a;
      s2 += q * (2.0 * h * a + a2);
    }
    v.mean[base + code] = h + s1;
    v.square[base + code] = 2.0 * h * h + s2;
  }
}

void prepareState(const OptimumModel& m, const StateGroup& group, const OpenList& list, LocalMask x,
                  const StateLevel* next, const PhasedValues* nextValues, StateWork& w) {
  w.members = 0;
  w.power[0] = 1;
  for (LocalMask rest = x; rest; rest &= rest - 1) {
    const int j = std::countr_zero(rest), i = w.members++;
    w.local[i] = j;
    w.rate[i] = m.rate[list.activity[j]];
    w.power[i + 1] = w.power[i] * m.phases;
    w.target[i] = targetOf(m, group, list, x, j, next, nextValues);
  }
}

// W from V over the group's states, the largest masks first.
void takeMinima(const OptimumModel& m, const StateLevel& level, std::uint64_t g,
                const OpenList& list, SetAmounts& used, PhasedValues& values) {
  const StateGroup& group = level.groups[g];
  const std::uint64_t first = group.first, last = level.groups[g + 1].first;
  LevelValues& v = values.values;
  for (std::uint64_t s = last; s-- > first;) {
    const LocalMask x = level.masks[s];
    const std::uint64_t base = values.offset[s], vectors = values.offset[s + 1] - base;
    if (m.wholeAmounts) sumAmounts(m, list, x, used);
    for (int j = 0; j < list.width; ++j) {
      if ((x >> j & 1) || !fitsWith(m, list, group.open, x, used, j)) continue;
      const long long y = findState(level, g, x | LocalMask{1} << j, s + 1);
      if (y < 0) continue;
      const std::uint64_t power =
          phaseVectors(m.phases, std::popcount(x & ((LocalMask{1} << j) - 1)));
      for (std::uint64_t code = 0; code < vectors; ++code) {
        const std::uint64_t at = values.offset[y] + withZeroAt(code, power, m.phases);
        if (v.mean[at] < v.mean[base + code])
          v.mean[base + code] = v.mean[at], v.square[base + code] = v.square[at];
      }
    }
  }
  for (int j = 0; j < list.width; ++j) {
    const long long y = findState(level, g, LocalMask{1} << j, first);
    if (y >= 0 && v.mean[values.offset[y]] < v.emptyMean[g])
      v.emptyMean[g] = v.mean[values.offset[y]], v.emptySquare[g] = v.square[values.offset[y]];
  }
}

void computeGroup(const OptimumModel& m, const StateLevel& level, std::uint64_t g,
                  const StateLevel* next, const PhasedValues* nextValues, StateWork& work,
                  SetAmounts& used, PhasedValues& values) {
  const StateGroup& group = level.groups[g];
  const OpenList list = listOpen(group.open);
  for (std::uint64_t s = group.first; s < level.groups[g + 1].first; ++s) {
    prepareState(m, group, list, level.masks[s], next, nextValues, work);
    holdState(m, work, values.offset[s], values.values);
  }
  takeMinima(m, level, g, list, used, values);
}

}  // namespace

void computePhasedLevelValues(const OptimumModel& model, const StateLevel& level,
                              const StateLevel* next, const PhasedValues* nextValues,
                              WorkerPool* pool, PhasedValues& values) {
  const std::uint64_t states = stateCount(level), groups = groupCount(level);
  values.offset.assign(states + 1, 0);
  for (std::uint64_t s = 0; s < states; ++s)
    values.offset[s + 1] =
        values.offset[s] + phaseVectors(model.phases, std::popcount(level.masks[s]));
  LevelValues& v = values.values;
  v.mean.assign(values.offset[states], 0.0);
  v.square.assign(values.offset[states], 0.0);
  v.emptyMean.assign(groups, never);
  v.emptySquare.assign(groups, never);
  const int workers = std::max(workerCount(pool), currentWorker() + 1);
  std::vector<StateWork> work(workers);
  std::vector<SetAmounts> used(workers);
  const std::uint64_t chunks = (groups + chunkGroups - 1) / chunkGroups;
  parallelFor(pool, static_cast<long long>(chunks), [&](long long c, int worker) {
    const std::uint64_t end = std::min<std::uint64_t>(groups, (c + 1) * chunkGroups);
    for (std::uint64_t g = c * chunkGroups; g < end; ++g)
      computeGroup(model, level, g, next, nextValues, work[worker], used[worker], values);
  });
}

}  // namespace srcpsp
