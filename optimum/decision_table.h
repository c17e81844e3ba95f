#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "optimum/optimum_model.h"

namespace srcpsp {

// The optimal policy as a table: for every state before a decision that the
// policy can reach (the finished set and the set in progress), the set it
// starts. Entries in increasing (finished, progress).
struct DecisionEntry {
  ActivityWord finished = 0;
  ActivityWord progress = 0;
  ActivityWord started = 0;
  auto operator<=>(const DecisionEntry&) const = default;
};

struct DecisionTable {
  int activityCount = 0;
  double meanMakespan = 0.0;
  double standardDeviation = 0.0;
  std::vector<DecisionEntry> entries;
};

// The entry of (finished, progress), or nullptr.
const DecisionEntry* findDecision(const DecisionTable& table, ActivityWord finished,
                                  ActivityWord progress);

// The text form (docs/optimal.md): a heading line, the project's name, the
// figures, then one line per entry with the three sets in hexadecimal.
void writeDecisionTable(std::ostream& out, const DecisionTable& table, std::string_view project);

// The table of a text writeDecisionTable wrote; empty error where it reads
// one, else what was expected and on which line.
struct TableReading {
  DecisionTable table;
  std::string error;
};
TableReading readDecisionTable(std::string_view text);

}  // namespace srcpsp
