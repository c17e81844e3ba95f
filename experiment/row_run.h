#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/inputs.h"
#include "experiment/record_format.h"
#include "experiment/row_record.h"
#include "parallel/worker_pool.h"
#include "project/duration_laws.h"

namespace srcpsp {

// The run loop every front end's rows go through (srcpsp-batch, srcpsp-
// search): the output with --resume, the shard, rows in parallel over
// lanes within the memory, the progress line, the error listing and the
// exit status. A front end says what its rows are (RowFrontEnd) and
// computes each row; everything else is here.

// What the command line tells the run loop.
struct RunSettings {
  std::vector<std::string> inputs;  // files and folders, as given
  std::uint64_t memory = 0;         // bytes for the stores of all workers
  int threads = 1;
  int rowsAtOnce = 0;  // 0: as many as threads
  std::string out;     // empty: standard output
  Format format = Format::csv;
  bool resume = false;
  bool force = false;
  bool progress = false;       // draw the progress line on standard error
  double progressEvery = 0.0;  // seconds between plain progress lines (0: none)
  // Seconds the rows under way may take after a stop before the process
  // ends without them (0: the run waits for them).
  double giveUpAfter = 0.0;
  bool recursive = false;  // folders with their sub-folders
  bool dryRun = false;     // list the rows and estimate their time instead
  int shard = 0;           // this part ...
  int shardCount = 1;      // ... of so many
  std::string spill;       // --spill: the folder of the chains' levels on disk (empty: none)
};

inline constexpr int exitOk = 0;
inline constexpr int exitFailed = 1;
inline constexpr int exitUsage = 2;
inline constexpr int exitInterrupted = 130;

// An input of the row list, read, with what both front ends take from it.
struct RunInput {
  LoadedInput loaded;
  std::optional<double> criticalPath;
  std::string streamName;  // the file's base name
};

std::vector<RunInput> loadRunInputs(const RunSettings& settings);

// Where the law of the durations cannot hold for an activity of an input
// read, the first such: "FILE: activity I (duration D): the duration law
// LAW cannot hold: WHY"; else empty.
std::string lawRefusal(const std::vector<RunInput>& inputs, const ChosenLaw& law);

// What a lane gives the row it runs.
struct LaneShare {
  int lane = 0;                             // [0, lanes): for a workspace per lane
  std::uint64_t memory = 0;                 // the lane's part of the memory
  WorkerPool* pool = nullptr;               // the run's threads, to help inside a row
  std::string_view spill;                   // the run's --spill folder, empty without
  const std::atomic<bool>* stop = nullptr;  // set by Ctrl-C: a chain under way ends
};

// How a row's evaluation went.
struct RowOutcome {
  bool failed = false;  // an error row
  // A chain overflowed, or could not be held, within the row's share of the
  // memory: with a share smaller than the whole, the row runs again alone.
  bool shortOfMemory = false;
};

struct RowFrontEnd {
  std::string program;  // names the messages: "srcpsp-batch: ..."
  std::vector<std::string> columns;
  SettingList settings;              // what decides the rows, recorded in the output
  std::vector<RowKey> keys;          // [0, rows): identity, for --resume
  std::vector<std::uint64_t> costs;  // [0, rows): the shards' estimate
  std::vector<std::uint64_t> bytes;  // [0, rows): the memory the row needs at least
  std::uint64_t leastBytes = 0;      // what any row needs
  // The row's fields, and how its evaluation went.
  std::function<std::vector<Field>(int row, const LaneShare& share, RowOutcome& outcome)> evaluate;
  // The fields of a row whose evaluation threw, with the reason.
  std::function<std::vector<Field>(int row, const std::string& message)> failedRow;
  // Drops what the lane kept, after a row of it threw.
  std::function<void(int lane)> forget;
  // The line that names an error row on standard error.
  std::function<std::string(int row)> describe;
  // Seconds per unit of costs, for the estimate of --dry-run (rough: the
  // chains' time varies far more than their cost says).
  double secondsPerCost = 0.0;
};

// The rows of the settings' shard not yet in the output, evaluated in
// parallel and written whole as they finish; a row short of memory in its
// share runs again, alone with the whole memory, once the others are done.
// Messages go to err, one line each, the last the run's summary. Once stop
// is set it says so, takes no new row and writes none of the rows under way
// (--resume runs them again). Returns the exit status.
int runRows(const RunSettings& settings, const RowFrontEnd& frontEnd, const std::atomic<bool>& stop,
            std::ostream& err);

}  // namespace srcpsp
