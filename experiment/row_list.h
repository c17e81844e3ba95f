#pragma once

#include <string>
#include <vector>

#include "experiment/inputs.h"

namespace srcpsp {

struct AnswerGrid {
  std::vector<double> switching;
  std::vector<double> pairs;
  int policies = 1;  // policies 0 .. policies-1 per answer pair
};

// One row: the project of an input with one answer pair and one policy; or,
// policy -1, the one error row of an input that could not be read.
struct Row {
  int input = 0;  // index into the loaded inputs
  double switching = 0.0;
  double pairs = 0.0;
  int policy = 0;
};

inline bool isInputError(const Row& row) { return row.policy < 0; }

// The most rows one run takes.
inline constexpr long long maxRows = 50000000;

// For each input in order, each switching answer, each pair answer, each
// policy: one row. Returns why the list cannot be made (too many rows), or
// an empty string.
std::string buildRowList(const std::vector<LoadedInput>& inputs, const AnswerGrid& grid,
                         std::vector<Row>& rows);

}  // namespace srcpsp
