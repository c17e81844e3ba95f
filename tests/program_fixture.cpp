/*
 * Turns result text into rows keyed by column name, and brings rows into a form in which two runs
 * can be compared.
 */
#include "tests/program_fixture.h"

#include <algorithm>

namespace srcpsp::testing {

std::vector<NamedRow> namedRows(const std::string& text) {
  const ResultRows read = resultRows(text);
  std::vector<NamedRow> rows;
  for (const RecordValues& values : read.rows) {
    NamedRow& row = rows.emplace_back();
    for (std::size_t c = 0; c < read.columns.size(); ++c)
      row[read.columns[c]] = values[c].value_or("");
  }
  return rows;
}

std::vector<NamedRow> timelessRows(std::vector<NamedRow> rows) {
  for (NamedRow& row : rows)
    std::erase_if(row, [](const auto& column) { return column.first.ends_with("seconds"); });
  // Sorted after the times are gone, so that they cannot decide the order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace srcpsp::testing
