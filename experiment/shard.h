#pragma once

#include <cstdint>
#include <vector>

#include "experiment/row_evaluation.h"

namespace srcpsp {

// A rough estimate of what a row costs, from what is known before it runs:
// the simulation n * runs, the merged chain n * n * 1000 (a J30 chain takes
// about a millisecond, a J120 one a second or an overflow), an input's error
// row 1.
std::uint64_t rowCost(int activities, bool inputError, const EvaluatorSet& evaluators, int runs);

// The part of every row when the list is cut into shardCount parts: greedy
// longest first (costs decreasing, ties by row index), each row to the part
// with the least cost so far (ties to the lowest part). The same list gives
// the same parts on every machine; the work is in the rows, not in
// shardCount.
std::vector<int> shardOfRows(const std::vector<std::uint64_t>& costs, int shardCount);

}  // namespace srcpsp
