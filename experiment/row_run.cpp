#include "experiment/row_run.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

#include "experiment/output_file.h"
#include "experiment/progress_line.h"
#include "experiment/shard.h"
#include "project/critical_path.h"

namespace srcpsp {
namespace {

constexpr int listedErrors = 20;  // error rows named on standard error, at most

// The rows of this run's shard not yet written, costliest first.
std::vector<int> pendingRows(const RunSettings& settings, const RowFrontEnd& f,
                             const OutputFile& output) {
  const std::vector<int> shard = shardOfRows(f.costs, settings.shardCount);
  std::vector<int> pending;
  for (int r = 0; r < static_cast<int>(f.keys.size()); ++r)
    if (shard[r] == settings.shard && output.doneKeys.count(keyText(f.keys[r])) == 0)
      pending.push_back(r);
  std::stable_sort(pending.begin(), pending.end(),
                   [&](int a, int b) { return f.costs[a] > f.costs[b]; });
  return pending;
}

struct Lanes {
  int count = 1;
  std::uint64_t memory = 0;
};

// As many lanes as threads (or rows at once), fewer where the largest row's
// memory would not fit that many times; a row that alone exceeds the memory
// is left for its front end to refuse, whatever the threads.
Lanes planLanes(const RunSettings& settings, const RowFrontEnd& f,
                const std::vector<int>& pending) {
  std::uint64_t largest = f.leastBytes;
  for (const int r : pending)
    if (f.bytes[r] <= settings.memory) largest = std::max(largest, f.bytes[r]);
  Lanes lanes;
  const int wanted = settings.rowsAtOnce > 0 ? settings.rowsAtOnce : settings.threads;
  const long long most = std::min<long long>(wanted, pending.size());
  lanes.count = static_cast<int>(std::max<long long>(
      1, largest > 0 ? std::min<long long>(most, settings.memory / largest) : most));
  lanes.memory = settings.memory / static_cast<std::uint64_t>(lanes.count);
  return lanes;
}

struct Execution {
  Execution(const RunSettings& s, const RowFrontEnd& f, const std::vector<int>& p,
            const OutputFile& o, const std::atomic<bool>& stopped)
      : settings(s), frontEnd(f), pending(p), output(o), stop(stopped) {}

  const RunSettings& settings;
  const RowFrontEnd& frontEnd;
  const std::vector<int>& pending;
  Lanes lanes;
  WorkerPool* pool = nullptr;
  const OutputFile& output;
  const std::atomic<bool>& stop;
  std::atomic<long long> next{0};
  std::atomic<int> nextLane{0};
  std::atomic<bool> outputFailed{false};
  bool lastLineTorn = false;  // under writeLock
  std::mutex writeLock;
  std::mutex errorLock;
  std::vector<int> errorRows;
  ProgressLine progress;
};

std::vector<Field> evaluatedRecord(Execution& x, int row, const LaneShare& share, bool& failed) {
  try {
    return x.frontEnd.evaluate(row, share, failed);
  } catch (const std::exception& problem) {
    x.frontEnd.forget(share.lane);
    failed = true;
    const bool memory = dynamic_cast<const std::bad_alloc*>(&problem) != nullptr;
    return x.frontEnd.failedRow(row,
                                memory ? "out of memory while evaluating the row" : problem.what());
  }
}

void writeRow(Execution& x, const std::string& line) {
  std::lock_guard<std::mutex> held(x.writeLock);
  if (x.outputFailed) return;
  const RowWrite write = appendRow(x.output, line);
  x.lastLineTorn = write == RowWrite::failedTorn;
  if (write != RowWrite::written) x.outputFailed = true;
}

// Takes rows until none is left, the output fails or a stop is asked for.
void runLane(Execution& x) {
  const LaneShare share{x.nextLane.fetch_add(1), x.lanes.memory, x.pool};
  const long long count = static_cast<long long>(x.pending.size());
  while (!x.stop && !x.outputFailed) {
    const long long k = x.next.fetch_add(1);
    if (k >= count) break;
    const int r = x.pending[k];
    bool failed = false;
    const std::vector<Field> fields = evaluatedRecord(x, r, share, failed);
    writeRow(x, recordLine(x.settings.format, x.frontEnd.columns, fields));
    if (failed) {
      std::lock_guard<std::mutex> held(x.errorLock);
      x.errorRows.push_back(r);
    }
    rowFinished(x.progress, failed);
  }
}

void reportErrorRows(Execution& x, std::ostream& err) {
  const std::string& program = x.frontEnd.program;
  std::sort(x.errorRows.begin(), x.errorRows.end());
  for (int e = 0; e < static_cast<int>(x.errorRows.size()) && e < listedErrors; ++e)
    err << program << ": " << x.frontEnd.describe(x.errorRows[e]) << "\n";
  if (x.errorRows.size() > static_cast<std::size_t>(listedErrors))
    err << program << ": and " << x.errorRows.size() - listedErrors
        << " more error rows; their message column says why\n";
}

int finish(Execution& x, std::ostream& err) {
  stopProgress(x.progress);
  reportErrorRows(x, err);
  const std::string& program = x.frontEnd.program;
  const long long left = static_cast<long long>(x.pending.size()) - x.progress.done;
  if (x.outputFailed) {
    err << program << ": " << (x.settings.out.empty() ? "standard output" : x.settings.out)
        << (x.lastLineTorn ? ": cannot be written; its last line is torn (--resume drops it)\n"
                           : ": cannot be written; the rows written so far are whole\n");
    return exitFailed;
  }
  if (left > 0) {
    err << program << ": interrupted with " << left << " of " << x.pending.size()
        << " rows left; --resume continues\n";
    return exitInterrupted;
  }
  return x.errorRows.empty() && x.output.doneFailed == 0 ? exitOk : exitFailed;
}

}  // namespace

std::vector<RunInput> loadRunInputs(const std::vector<std::string>& arguments) {
  std::vector<RunInput> inputs;
  for (const InputFile& file : listInputFiles(arguments)) {
    RunInput input{loadInput(file), std::nullopt, baseName(file.path)};
    if (input.loaded.error.empty()) input.criticalPath = criticalPathLength(input.loaded.project);
    inputs.push_back(std::move(input));
  }
  return inputs;
}

int runRows(const RunSettings& settings, const RowFrontEnd& frontEnd, const std::atomic<bool>& stop,
            std::ostream& err) {
  OutputFile output;
  const std::string problem = openOutput({settings.out,
                                          settings.format,
                                          frontEnd.columns,
                                          settings.resume,
                                          settings.force,
                                          frontEnd.settings,
                                          {}},
                                         output);
  for (const std::string& note : output.notes) err << frontEnd.program << ": " << note << "\n";
  if (!problem.empty()) {
    err << frontEnd.program << ": " << problem << "\n";
    closeOutput(output);
    return exitFailed;
  }
  const std::vector<int> pending = pendingRows(settings, frontEnd, output);
  Execution x(settings, frontEnd, pending, output, stop);
  x.lanes = planLanes(settings, frontEnd, pending);
  startProgress(x.progress, settings.progress, static_cast<long long>(pending.size()));
  {
    const WorkerPoolHandle pool = createWorkerPool(settings.threads);
    x.pool = pool.get();
    parallelFor(pool.get(), x.lanes.count, [&](long long, int) { runLane(x); });
  }
  const int status = finish(x, err);
  closeOutput(output);
  return status;
}

}  // namespace srcpsp
