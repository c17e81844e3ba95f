// The backward pass over one level. A decision state (F, X) holds for a
// time exponential with the total rate lambda of X, independent of which
// activity completes; activity a completes first with probability r_a /
// lambda and leads to the state (F + a, X - a) before the decision, whose
// value the next level holds (0 where the end can start). So
//   V  = 1/lambda + sum_a q_a W_a,
//   V2 = 2/lambda^2 + sum_a q_a (2/lambda W_a + W2_a)
// for the first two moments of the time to the end's start, the sums in
// increasing activity order. Then W(F, X) = min(V(F, X), W(F, X + j)) over
// the activities j whose addition fits (every such set is a state of the
// group: the states are closed upwards), taken from the largest masks down.
#include "optimum/backward_pass.h"

#include <algorithm>
#include <limits>

#include "optimum/open_list.h"

namespace srcpsp {
namespace {

constexpr std::uint64_t chunkGroups = 16;
constexpr double never = std::numeric_limits<double>::infinity();

// Where each completion of a group's states leads: the next level's group
// and, for every other open activity, its bit in that group's local masks.
struct Completions {
  bool ends[mostOpenActivities];
  long long group[mostOpenActivities];
  LocalMask remap[mostOpenActivities][mostOpenActivities];
};

void findCompletions(const OptimumModel& m, const StateGroup& g, const OpenList& list,
                     const StateLevel* next, Completions& c) {
  for (int j = 0; j < list.width; ++j) {
    const ActivityWord finished = g.finished | bitOf(list.activity[j]);
    c.ends[j] = endEligible(m, finished);
    c.group[j] = c.ends[j] || next == nullptr ? -1 : findGroup(*next, finished);
    if (c.group[j] < 0) continue;
    const ActivityWord open = next->groups[c.group[j]].open;
    for (int i = 0; i < list.width; ++i)
      c.remap[j][i] = i == j ? 0 : localMaskOf(bitOf(list.activity[i]), open);
  }
}

// The first position in [at, end) whose mask is not below target, found
// by doubling steps from at and halving back.
std::uint64_t seek(const std::vector<LocalMask>& masks, std::uint64_t at, std::uint64_t end,
                   LocalMask target) {
  std::uint64_t step = 1;
  while (at + step < end && masks[at + step] < target) at += step, step *= 2;
  if (at < end && masks[at] >= target) return at;
  return std::lower_bound(masks.begin() + at, masks.begin() + std::min(end, at + step), target) -
         masks.begin();
}

// The completion of local activity j of state x: its two moments. The
// states of a group come in increasing masks and the states their
// completions of j lead to do too, so the search goes on from where the
// last one ended (cursor[j]).
void valueAfter(const StateLevel* next, const LevelValues* nextValues, const Completions& c,
                LocalMask x, int j, std::uint64_t* cursor, double& w, double& w2) {
  if (c.ends[j]) return void(w = w2 = 0.0);
  if (c.group[j] < 0) return void(w = w2 = never);  // cannot be: every completion was generated
  LocalMask after = 0;
  for (LocalMask rest = x & ~(LocalMask{1} << j); rest; rest &= rest - 1)
    after |= c.remap[j][std::countr_zero(rest)];
  const std::uint64_t g = static_cast<std::uint64_t>(c.group[j]);
  if (after == 0) {
    w = nextValues->emptyMean[g], w2 = nextValues->emptySquare[g];
    return;
  }
  const std::uint64_t end = next->groups[g + 1].first;
  const std::uint64_t s = cursor[j] = seek(next->masks, cursor[j], end, after);
  if (s == end || next->masks[s] != after) return void(w = w2 = never);
  w = nextValues->mean[s], w2 = nextValues->square[s];
}

}  // namespace

void holdValue(const OptimumModel& m, const OpenList& list, LocalMask x, const double* w,
               const double* w2, double& v, double& v2) {
  double lambda = 0.0;
  for (LocalMask rest = x; rest; rest &= rest - 1)
    lambda += m.rate[list.activity[std::countr_zero(rest)]];
  const double h = 1.0 / lambda;
  double s1 = 0.0, s2 = 0.0;
  for (LocalMask rest = x; rest; rest &= rest - 1) {
    const int j = std::countr_zero(rest);
    const double q = m.rate[list.activity[j]] / lambda;
    s1 += q * w[j];
    s2 += q * (2.0 * h * w[j] + w2[j]);
  }
  v = h + s1;
  v2 = 2.0 * h * h + s2;
}

namespace {

void holdAndMove(const OptimumModel& m, const OpenList& list, const StateLevel* next,
                 const LevelValues* nextValues, const Completions& c, LocalMask x,
                 std::uint64_t* cursor, double& v, double& v2) {
  double w[mostOpenActivities], w2[mostOpenActivities];
  for (LocalMask rest = x; rest; rest &= rest - 1) {
    const int j = std::countr_zero(rest);
    valueAfter(next, nextValues, c, x, j, cursor, w[j], w2[j]);
  }
  holdValue(m, list, x, w, w2, v, v2);
}

void indexGroup(const StateLevel& level, std::uint64_t first, std::uint64_t last, int width,
                GroupIndex& index) {
  index.dense = width <= GroupIndex::denseWidth;
  if (!index.dense) return;
  const std::size_t size = std::size_t{1} << width;
  if (index.position.size() < size) index.position.assign(size, 0);
  for (std::uint64_t s = first; s < last; ++s)
    index.position[level.masks[s]] = static_cast<std::uint32_t>(s - first + 1);
}

void unindexGroup(const StateLevel& level, std::uint64_t first, std::uint64_t last,
                  GroupIndex& index) {
  if (!index.dense) return;
  for (std::uint64_t s = first; s < last; ++s) index.position[level.masks[s]] = 0;
}

long long stateOf(const StateLevel& level, std::uint64_t g, LocalMask x, std::uint64_t from,
                  const GroupIndex& index) {
  if (!index.dense) return findState(level, g, x, from);
  const std::uint32_t p = index.position[x];
  return p == 0 ? -1 : static_cast<long long>(level.groups[g].first + p - 1);
}

struct GroupWork {
  Completions completions;
  std::uint64_t cursor[mostOpenActivities];
  ChoiceWork choice;
};

void computeGroup(const OptimumModel& m, const StateLevel& level, std::uint64_t g,
                  const StateLevel* next, const LevelValues* nextValues, GroupWork& work,
                  LevelValues& values, LevelChoices* choices) {
  const StateGroup& group = level.groups[g];
  const OpenList list = listOpen(group.open);
  findCompletions(m, group, list, next, work.completions);
  const std::uint64_t first = group.first, last = level.groups[g + 1].first;
  for (int j = 0; j < list.width; ++j)
    if (work.completions.group[j] >= 0)
      work.cursor[j] = next->groups[work.completions.group[j]].first;
  for (std::uint64_t s = first; s < last; ++s)
    holdAndMove(m, list, next, nextValues, work.completions, level.masks[s], work.cursor,
                values.mean[s], values.square[s]);
  chooseInGroup(m, level, g, work.choice, values, choices);
}

}  // namespace

void chooseInGroup(const OptimumModel& m, const StateLevel& level, std::uint64_t g,
                   ChoiceWork& work, LevelValues& values, LevelChoices* choices) {
  const StateGroup& group = level.groups[g];
  const OpenList list = listOpen(group.open);
  const std::uint64_t first = group.first, last = level.groups[g + 1].first;
  indexGroup(level, first, last, list.width, work.index);
  for (std::uint64_t s = last; s-- > first;) {
    const LocalMask x = level.masks[s];
    std::uint8_t choice = keepChoice;
    if (m.wholeAmounts) sumAmounts(m, list, x, work.used);
    for (int j = 0; j < list.width; ++j) {
      if ((x >> j & 1) || !fitsWith(m, list, group.open, x, work.used, j)) continue;
      const long long y = stateOf(level, g, x | LocalMask{1} << j, s + 1, work.index);
      if (y >= 0 && values.mean[y] < values.mean[s])
        values.mean[s] = values.mean[y], values.square[s] = values.square[y], choice = j;
    }
    if (choices) choices->state[s] = choice;
  }
  values.emptyMean[g] = values.emptySquare[g] = never;
  std::uint8_t empty = keepChoice;
  for (int j = 0; j < list.width; ++j) {
    const long long y = stateOf(level, g, LocalMask{1} << j, first, work.index);
    if (y >= 0 && values.mean[y] < values.emptyMean[g])
      values.emptyMean[g] = values.mean[y], values.emptySquare[g] = values.square[y], empty = j;
  }
  if (choices) choices->empty[g] = empty;
  unindexGroup(level, first, last, work.index);
}

void computeLevelValues(const OptimumModel& model, const StateLevel& level, const StateLevel* next,
                        const LevelValues* nextValues, WorkerPool* pool, LevelValues& values,
                        LevelChoices* choices) {
  const std::uint64_t states = stateCount(level), groups = groupCount(level);
  values.mean.assign(states, 0.0);
  values.square.assign(states, 0.0);
  values.emptyMean.assign(groups, never);
  values.emptySquare.assign(groups, never);
  if (choices) choices->state.assign(states, keepChoice), choices->empty.assign(groups, keepChoice);
  const int workers = std::max(workerCount(pool), currentWorker() + 1);
  std::vector<GroupWork> work(workers);
  const std::uint64_t chunks = (groups + chunkGroups - 1) / chunkGroups;
  parallelFor(pool, static_cast<long long>(chunks), [&](long long c, int worker) {
    const std::uint64_t end = std::min<std::uint64_t>(groups, (c + 1) * chunkGroups);
    for (std::uint64_t g = c * chunkGroups; g < end; ++g)
      computeGroup(model, level, g, next, nextValues, work[worker], values, choices);
  });
}

}  // namespace srcpsp
