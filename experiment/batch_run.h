#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "experiment/record_format.h"
#include "experiment/row_evaluation.h"
#include "experiment/row_list.h"

namespace srcpsp {

// Everything a batch run is told on its command line.
struct BatchSettings {
  std::vector<std::string> inputs;  // files and folders, as given
  AnswerGrid grid{{0.5}, {0.5}, 1};
  std::uint64_t seed = 1;
  EvaluatorSet evaluators;
  int runs = static_cast<int>(dialogueSimulationRuns);
  int maxStates = dialogueMaxStates;
  bool maxStatesGiven = false;  // else the exact chains are bounded by memory alone
  std::uint64_t memory = 0;     // bytes for the stores of all workers
  int threads = 1;
  int rowsAtOnce = 0;  // 0: as many as threads
  std::string out;  // empty: standard output
  // --figures DIR: the rows' figure data go there (empty: none).
  std::string figures;
  Format format = Format::csv;
  bool resume = false;
  bool force = false;
  bool progress = false;  // draw the progress line on standard error
  bool quiet = false;     // --quiet: nor the figure program's summary
  int shard = 0;          // this part ...
  int shardCount = 1;     // ... of so many
};

inline constexpr int exitOk = 0;
inline constexpr int exitFailed = 1;
inline constexpr int exitUsage = 2;
inline constexpr int exitInterrupted = 130;

// The rows of the settings' shard not yet in the output, evaluated in
// parallel and written whole as they finish; messages go to err, one line
// each. Takes no new row once stop is set (rows under way are finished and
// written). With figures, srcpsp-plot draws them once the rows are written
// (not after a stop). Returns the exit status.
int runBatch(const BatchSettings& settings, const std::atomic<bool>& stop, std::ostream& err);

}  // namespace srcpsp
