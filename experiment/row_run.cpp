/*
 * Runs the rows a front end describes: it selects the pending ones, plans lanes within the memory,
 * evaluates in parallel and appends each finished line to the output. runRows opens the output
 * first, because pendingRows leaves out the keys already there; then come the lanes, the rows set
 * aside for want of memory, and the report. The lanes share one Execution, with atomics for
 * counters and flags, writeLock for the output and errorLock for the row lists. Code that holds
 * both locks takes writeLock first. A dry run uses the same selection and lane plan but opens no
 * output for writing.
 */
#include "experiment/row_run.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <new>
#include <stdexcept>

#include "experiment/output_file.h"
#include "experiment/progress_line.h"
#include "experiment/result_file.h"
#include "experiment/shard.h"
#include "project/critical_path.h"

namespace srcpsp {
namespace {

constexpr int listedErrors = 20;  // error rows named on standard error, at most

// The rows of this run's shard not yet written, costliest first.
std::vector<int> pendingRows(const RunSettings& settings, const RowFrontEnd& f,
                             const OutputFile& output) {
  // The shards are formed over all rows before the done ones are dropped, so what is already
  // written has no say in which shard a row belongs to.
  const std::vector<int> shard = shardOfRows(f.costs, settings.shardCount);
  std::vector<int> pending;
  for (int r = 0; r < static_cast<int>(f.keys.size()); ++r)
    if (shard[r] == settings.shard && output.doneKeys.count(keyText(f.keys[r])) == 0)
      pending.push_back(r);
  // Costly rows start first so that a long one is less likely to run on alone at the end. Equal
  // costs keep list order: costs 5, 9, 5 for rows 0, 1, 2 give 1, 0, 2.
  std::stable_sort(pending.begin(), pending.end(),
                   [&](int a, int b) { return f.costs[a] > f.costs[b]; });
  return pending;
}

// memory is the share of one lane, not the total of them all.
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
  // With memory 1000, a largest row of 300, 8 threads and 20 pending rows, 1000 / 300 gives 3
  // lanes of 333 each. The outer max keeps one lane when nothing is pending or leastBytes exceeds
  // the memory, which also keeps the next division from dividing by zero.
  lanes.count = static_cast<int>(std::max<long long>(
      1, largest > 0 ? std::min<long long>(most, settings.memory / largest) : most));
  lanes.memory = settings.memory / static_cast<std::uint64_t>(lanes.count);
  return lanes;
}

// What the lanes of one run share. The referenced objects must outlive it; lanes and pool are set
// before the first lane starts and only read while lanes run.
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
  // An index into pending, not a row number. It may end beyond the last index, since each lane can
  // draw one too many before it stops.
  std::atomic<long long> next{0};
  std::atomic<int> nextLane{0};
  std::atomic<bool> outputFailed{false};
  bool lastLineTorn = false;  // under writeLock
  std::mutex writeLock;
  std::mutex errorLock;
  std::vector<int> errorRows;
  std::vector<int> again;  // under errorLock: rows to run again alone
  std::atomic<long long> overflows{0};
  ProgressLine progress;
};

std::vector<Field> evaluatedRecord(Execution& x, int row, const LaneShare& share,
                                   RowOutcome& outcome) {
  try {
    return x.frontEnd.evaluate(row, share, outcome);
  } catch (const std::exception& problem) {
    // The exception may have left the lane's kept state half changed, so it is dropped before the
    // lane takes another row.
    x.frontEnd.forget(share.lane);
    // shortOfMemory is false even after bad_alloc: a row that threw is written as an error row and
    // not set aside for a second run.
    outcome = RowOutcome{true, false};
    const bool memory = dynamic_cast<const std::bad_alloc*>(&problem) != nullptr;
    return x.frontEnd.failedRow(row,
                                memory ? "out of memory while evaluating the row" : problem.what());
  }
}

// A chain that reached its bound of states or memory: a *_status of
// overflow or too-large.
bool overflowed(const std::vector<std::string>& columns, const std::vector<Field>& fields) {
  constexpr std::string_view status = "_status";
  for (std::size_t c = 0; c < columns.size() && c < fields.size(); ++c) {
    const std::string& name = columns[c];
    // A column named plain status has no underscore and does not count, while exact_status does.
    // One hit is enough, so a row counts once however many of its chains overflowed.
    if (name.size() > status.size() && name.ends_with(status) &&
        (fields[c].text == "overflow" || fields[c].text == "too-large"))
      return true;
  }
  return false;
}

void writeRow(Execution& x, const std::string& line) {
  std::lock_guard<std::mutex> held(x.writeLock);
  // After one failed write nothing more is appended, so no whole line ends up behind a torn one.
  if (x.outputFailed) return;
  const RowWrite write = appendRow(x.output, line);
  x.lastLineTorn = write == RowWrite::failedTorn;
  if (write != RowWrite::written) x.outputFailed = true;
}

// Evaluates row r and writes it; a row short of memory in a share smaller
// than the whole is left for runAgainAlone instead.
void runRow(Execution& x, int r, const LaneShare& share) {
  rowStarted(x.progress);
  RowOutcome outcome;
  const std::vector<Field> fields = evaluatedRecord(x, r, share, outcome);
  if (x.stop) return;  // given up: --resume runs it again
  // Nothing has been written for the row yet, so setting it aside cannot give it two lines. With
  // the whole memory as its share the test is false, so the second run cannot set it aside again;
  // with a single lane the share is already the whole.
  if (outcome.shortOfMemory && share.memory < x.settings.memory) {
    x.progress.started.fetch_sub(1);  // not under way until it runs again
    std::lock_guard<std::mutex> held(x.errorLock);
    x.again.push_back(r);
    return;
  }
  writeRow(x, recordLine(x.settings.format, x.frontEnd.columns, fields));
  if (overflowed(x.frontEnd.columns, fields)) ++x.overflows;
  if (outcome.failed) {
    std::lock_guard<std::mutex> held(x.errorLock);
    x.errorRows.push_back(r);
  }
  rowFinished(x.progress, outcome.failed);
}

// Takes rows until none is left, the output fails or a stop is asked for.
void runLane(Execution& x) {
  // Each call draws its own lane number, so two lanes running at once do not share a front end's
  // workspace.
  const LaneShare share{x.nextLane.fetch_add(1), x.lanes.memory, x.pool, x.settings.spill, &x.stop};
  const long long count = static_cast<long long>(x.pending.size());
  while (!x.stop && !x.outputFailed) {
    // The atomic step gives each index to one lane, and a lane with short rows simply draws more
    // of them.
    const long long k = x.next.fetch_add(1);
    if (k >= count) break;
    runRow(x, x.pending[k], share);
  }
}

// The rows short of memory in their share, one at a time with the whole
// memory and every thread.
void runAgainAlone(Execution& x) {
  // The lanes are done, so no lock is needed, and lane number 0 is free to use again. runRow with
  // the whole memory adds nothing to again, which keeps the loop over it valid.
  std::sort(x.again.begin(), x.again.end());
  const LaneShare whole{0, x.settings.memory, x.pool, x.settings.spill, &x.stop};
  for (const int r : x.again) {
    if (x.stop || x.outputFailed) break;
    runRow(x, r, whole);
  }
}

void reportErrorRows(Execution& x, std::ostream& err) {
  const std::string& program = x.frontEnd.program;
  // Lanes add error rows as they finish, so sorting restores list order. With 23 of them, the
  // first 20 are described and the closing line speaks of 3 more.
  std::sort(x.errorRows.begin(), x.errorRows.end());
  for (int e = 0; e < static_cast<int>(x.errorRows.size()) && e < listedErrors; ++e)
    err << program << ": " << x.frontEnd.describe(x.errorRows[e]) << "\n";
  if (x.errorRows.size() > static_cast<std::size_t>(listedErrors))
    err << program << ": and " << x.errorRows.size() - listedErrors
        << " more error rows; their message column says why\n";
}

std::string outputName(const RunSettings& settings) {
  return settings.out.empty() ? "standard output" : settings.out;
}

RunTally tally(Execution& x) {
  RunTally t;
  t.written = x.progress.done;
  t.errors = x.progress.errors;
  t.ok = t.written - t.errors;
  t.overflows = x.overflows;
  t.alreadyThere = static_cast<long long>(x.output.doneKeys.size());
  // The inputs are listed a second time because loadRunInputs keeps only the files of its own
  // listing, not what was skipped or not entered.
  const InputListing listing = listInputFiles(x.settings.inputs, x.settings.recursive);
  t.skippedFiles = listing.skipped;
  t.foldersNotEntered = listing.foldersNotEntered;
  t.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - x.progress.start).count();
  t.where = outputName(x.settings);
  return t;
}

// The messages after the rows: the error rows, why the run ended early, the
// summary; the exit status.
int report(Execution& x, std::ostream& err) {
  reportErrorRows(x, err);
  const std::string& program = x.frontEnd.program;
  const long long left = static_cast<long long>(x.pending.size()) - x.progress.done;
  // Earlier rows count as well: an output with a doneFailed other than 0 gives exitFailed even if
  // each row of this run went well.
  int status = x.errorRows.empty() && x.output.doneFailed == 0 ? exitOk : exitFailed;
  // Tested before the rows left, because a failed output usually leaves rows too and would
  // otherwise be reported as an interruption.
  if (x.outputFailed) {
    err << program << ": " << outputName(x.settings)
        << (x.lastLineTorn ? ": cannot be written; its last line is torn (--resume drops it)\n"
                           : ": cannot be written; the rows written so far are whole\n");
    status = exitFailed;
  } else if (left > 0) {
    err << program << ": interrupted with " << left << " of " << x.pending.size()
        << " rows left; --resume continues\n";
    status = exitInterrupted;
  }
  err << program << ": " << summaryText(tally(x)) << "\n" << std::flush;
  return status;
}

int finish(Execution& x, std::ostream& err) {
  stopProgress(x.progress);
  return report(x, err);
}

// After a stop, the rows under way outlasted their grace: the process ends
// without them, no row being half written.
void giveUp(Execution& x, std::ostream& err) {
  // writeLock waits for a line being appended and lets no other begin; errorLock keeps lanes from
  // changing errorRows while it is sorted and listed. Both stay held until the process ends.
  std::lock_guard<std::mutex> held(x.writeLock);
  std::lock_guard<std::mutex> errors(x.errorLock);
  reportErrorRows(x, err);
  const long long left = static_cast<long long>(x.pending.size()) - x.progress.done;
  err << x.frontEnd.program << ": interrupted with " << left << " of " << x.pending.size()
      << " rows left; --resume continues\n";
  // The flush is needed here, as _exit runs no destructors and flushes no streams; nor does it
  // wait for the rows still being evaluated.
  err << x.frontEnd.program << ": " << summaryText(tally(x)) << "\n" << std::flush;
  ::_exit(exitInterrupted);
}

ProgressView progressView(const RunSettings& settings, const std::string& program,
                          const std::atomic<bool>& stop) {
  ProgressView view;
  view.program = program;
  view.terminal = settings.progress;
  view.plainEvery = settings.progressEvery;
  view.stop = &stop;
  view.giveUpAfter = settings.giveUpAfter;
  return view;
}

}  // namespace

std::vector<RunInput> loadRunInputs(const RunSettings& settings) {
  std::vector<RunInput> inputs;
  for (const InputFile& file : listInputFiles(settings.inputs, settings.recursive).files) {
    RunInput input{loadInput(file), std::nullopt, baseName(file.path)};
    // An unreadable input stays in the list so that it can have its error row; only its critical
    // path is left out.
    if (input.loaded.error.empty()) input.criticalPath = criticalPathLength(input.loaded.project);
    inputs.push_back(std::move(input));
  }
  return inputs;
}

std::string lawRefusal(const std::vector<RunInput>& inputs, const ChosenLaw& law) {
  if (isExponential(law)) return {};
  for (const RunInput& input : inputs) {
    std::string message;
    // Unreadable inputs are passed over before the law is tried on them. The result is only
    // tested, and the first refusal in input order ends the search.
    if (input.loaded.error.empty() && !durationModelFor(input.loaded.project, law, message))
      return input.loaded.path + ": " + message;
  }
  return {};
}

namespace {

// --dry-run: the rows that would run (after those of --out with --resume)
// on standard output as CSV of their key columns, and the estimate of
// their time; nothing is written.
int listDryRun(const RunSettings& settings, const RowFrontEnd& f, std::ostream& err) {
  // pendingRows reads only doneKeys, so a bare OutputFile holding the keys is enough. If the
  // result file cannot be read, the keys stay empty and the whole shard is listed.
  OutputFile none;
  ResultFile file;
  if (settings.resume && readResultFile(settings.out, file).empty())
    for (const RowKey& key : file.keys) none.doneKeys.insert(keyText(key));
  std::vector<int> pending = pendingRows(settings, f, none);
  // Back from costliest first to list order for the reader.
  std::sort(pending.begin(), pending.end());
  const bool answers = std::find(f.columns.begin(), f.columns.end(), "policy") != f.columns.end();
  const std::vector<std::string> columns =
      answers ? std::vector<std::string>{"file", "switching", "pairs", "policy"}
              : std::vector<std::string>{"file"};
  std::string text = headerLine(Format::csv, columns);
  double cost = 0;
  for (const int r : pending) {
    const RowKey& k = f.keys[r];
    std::vector<Field> fields = {textField(k.file)};
    if (answers)
      fields.insert(fields.end(),
                    {textField(k.switching), textField(k.pairs), textField(k.policy)});
    text += recordLine(Format::csv, columns, fields);
    cost += static_cast<double>(f.costs[r]);
  }
  std::cout << text << std::flush;
  const Lanes lanes = planLanes(settings, f, pending);
  // The time is divided by the smaller of threads and lanes: a cost of 1200 at 0.01 seconds per
  // unit is 12 seconds, and 8 threads with 3 lanes make it 4.
  const int parallel = std::max(1, std::min(settings.threads, std::max(lanes.count, 1)));
  err << f.program << ": dry run: " << pending.size() << (pending.size() == 1 ? " row" : " rows")
      << " would run";
  if (!none.doneKeys.empty()) err << " (" << none.doneKeys.size() << " in " << settings.out << ")";
  err << "; " << estimateText(cost * f.secondsPerCost / parallel) << " on " << parallel
      << (parallel == 1 ? " thread" : " threads")
      << " (a rough estimate from the activities and runs; chains may take far longer)\n";
  return exitOk;
}

}  // namespace

int runRows(const RunSettings& settings, const RowFrontEnd& frontEnd, const std::atomic<bool>& stop,
            std::ostream& err) {
  if (settings.dryRun) return listDryRun(settings, frontEnd, err);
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
  ProgressView view = progressView(settings, frontEnd.program, stop);
  // Set here and not in progressView because it needs x and err. Both outlive the progress line,
  // which finish stops.
  view.giveUp = [&x, &err] { giveUp(x, err); };
  startProgress(x.progress, view, static_cast<long long>(pending.size()));
  {
    // The block limits the pool to the two passes, so it is released before the report.
    const WorkerPoolHandle pool = createWorkerPool(settings.threads);
    x.pool = pool.get();
    // The loop is over lanes, not rows: each call draws rows from x.next until it stops. The rows
    // set aside wait for all lanes to end, since each may use the whole memory.
    parallelFor(pool.get(), x.lanes.count, [&](long long, int) { runLane(x); });
    runAgainAlone(x);
  }
  const int status = finish(x, err);
  // finish still reads doneKeys and doneFailed from the output, so it is closed only afterwards.
  closeOutput(output);
  return status;
}

}  // namespace srcpsp
