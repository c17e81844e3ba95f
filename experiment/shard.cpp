/*
 * Spreads rows over parts so that the estimated work comes out roughly even. rowCost estimates one
 * row's work; shardOfRows hands the rows, heaviest first, to the lightest part, kept at the top of
 * a heap.
 */
#include "experiment/shard.h"

#include <algorithm>
#include <numeric>
#include <queue>
#include <utility>

namespace srcpsp {

std::uint64_t rowCost(int activities, bool inputError, const EvaluatorSet& evaluators, int runs) {
  if (inputError) return 1;
  const std::uint64_t n = static_cast<std::uint64_t>(std::max(activities, 1));
  // With 30 activities, merged and 1000 simulated runs: 1 + 30000 + 900000 = 930001.
  std::uint64_t cost = 1;
  if (evaluators.sim) cost += n * static_cast<std::uint64_t>(std::max(runs, 0));
  if (evaluators.merged) cost += n * n * 1000;
  if (evaluators.exact) cost += n * n * 10000;
  if (evaluators.pert) cost += n * n * 10000;
  return cost;
}

std::vector<int> shardOfRows(const std::vector<std::uint64_t>& costs, int shardCount) {
  std::vector<int> order(costs.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return costs[a] > costs[b]; });
  using Load = std::pair<std::uint64_t, int>;  // cost so far, part
  std::priority_queue<Load, std::vector<Load>, std::greater<Load>> parts;
  // Parts past the number of rows stay empty: they need not be made.
  const std::size_t used = std::min<std::size_t>(std::max(shardCount, 1), costs.size());
  for (int k = 0; k < static_cast<int>(used); ++k) parts.push({0, k});
  std::vector<int> shard(costs.size(), 0);
  for (const int row : order) {
    // Costs 5, 3, 3 in two parts: row 0 goes to part 0, then rows 1 and 2 to part 1 (loads 0 and 3
    // against 5).
    Load least = parts.top();
    parts.pop();
    shard[row] = least.second;
    least.first += costs[row];
    parts.push(least);
  }
  return shard;
}

}  // namespace srcpsp
