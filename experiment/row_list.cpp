/*
 * Expands the inputs and the answer grid into one flat row list in two passes: the first only
 * counts and may refuse, the second fills, so a refused list leaves rows empty.
 */
#include "experiment/row_list.h"

namespace srcpsp {

std::string buildRowList(const std::vector<LoadedInput>& inputs, const AnswerGrid& grid,
                         std::vector<Row>& rows) {
  rows.clear();
  const long long perInput = static_cast<long long>(grid.switching.size()) *
                             static_cast<long long>(grid.pairs.size()) * grid.policies;
  long long total = 0;
  for (const LoadedInput& input : inputs) {
    // An unreadable input counts as one row; with 2 switching answers, 3 pair answers and 2
    // policies a readable one counts 12.
    total += input.error.empty() ? perInput : 1;
    if (total > maxRows)
      return "the inputs and answers give more than the " + std::to_string(maxRows) +
             " rows one run takes; split the run";
  }
  rows.reserve(static_cast<std::size_t>(total));
  for (int i = 0; i < static_cast<int>(inputs.size()); ++i) {
    if (!inputs[i].error.empty()) {
      rows.push_back(Row{i, 0.0, 0.0, -1});
      continue;
    }
    for (const double switching : grid.switching)
      for (const double pairs : grid.pairs)
        for (int policy = 0; policy < grid.policies; ++policy)
          rows.push_back(Row{i, switching, pairs, policy});
  }
  return {};
}

}  // namespace srcpsp
