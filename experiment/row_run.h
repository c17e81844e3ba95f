#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "experiment/inputs.h"
#include "experiment/record_format.h"
#include "experiment/row_record.h"
#include "parallel/worker_pool.h"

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
  bool progress = false;  // draw the progress line on standard error
  int shard = 0;          // this part ...
  int shardCount = 1;     // ... of so many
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

std::vector<RunInput> loadRunInputs(const std::vector<std::string>& arguments);

// What a lane gives the row it runs.
struct LaneShare {
  int lane = 0;                // [0, lanes): for a workspace per lane
  std::uint64_t memory = 0;    // the lane's part of the memory
  WorkerPool* pool = nullptr;  // the run's threads, to help inside a row
};

struct RowFrontEnd {
  std::string program;  // names the messages: "srcpsp-batch: ..."
  std::vector<std::string> columns;
  SettingList settings;              // what decides the rows, recorded in the output
  std::vector<RowKey> keys;          // [0, rows): identity, for --resume
  std::vector<std::uint64_t> costs;  // [0, rows): the shards' estimate
  std::vector<std::uint64_t> bytes;  // [0, rows): the memory the row needs at least
  std::uint64_t leastBytes = 0;      // what any row needs
  // The row's fields; failed when the row is an error.
  std::function<std::vector<Field>(int row, const LaneShare& share, bool& failed)> evaluate;
  // The fields of a row whose evaluation threw, with the reason.
  std::function<std::vector<Field>(int row, const std::string& message)> failedRow;
  // Drops what the lane kept, after a row of it threw.
  std::function<void(int lane)> forget;
  // The line that names an error row on standard error.
  std::function<std::string(int row)> describe;
};

// The rows of the settings' shard not yet in the output, evaluated in
// parallel and written whole as they finish; messages go to err, one line
// each. Takes no new row once stop is set (rows under way are finished and
// written). Returns the exit status.
int runRows(const RunSettings& settings, const RowFrontEnd& frontEnd, const std::atomic<bool>& stop,
            std::ostream& err);

}  // namespace srcpsp
