// The dynamic program: the forward pass finds the decision states some
// policy can reach, level by level; the backward pass computes their values
// from the last level to the first, two levels' values live, each level's
// keys given back once the level before it has its values (unless the
// decisions are wanted, whose walk needs every level).
#include "optimum/optimum.h"

#include <cmath>
#include <limits>

#include "optimum/backward_pass.h"
#include "optimum/decision_table.h"
#include "optimum/forward_pass.h"
#include "optimum/optimum_passes.h"
#include "optimum/phase_values.h"

namespace srcpsp {
namespace {

// Below this the budget cannot take the work of the first level.
constexpr std::uint64_t leastBudget = 1u << 20;

// Holds model and passes by reference, so both must outlive it. An empty choices means that no
// decisions are wanted: runBackward reads it that way and then frees levels as it goes.
struct Program {
  const OptimumModel& model;
  WorkerPool* pool;
  std::vector<StateLevel> levels;
  std::vector<LevelChoices> choices;  // [0, levels) where the decisions are wanted
  const OptimumPasses& passes;
};

// The state of group g of level i reached by the decision at (F, progress)
// and its local mask; -1 where no decision can start anything.
long long decidedState(const Program& p, int i, std::uint64_t g, ActivityWord progress,
                       LocalMask& x) {
  const StateLevel& level = p.levels[i];
  const StateGroup& group = level.groups[g];
  x = localMaskOf(progress, group.open);
  // With nothing in progress there is no mask to look up. The empty set's choice is kept per
  // group, and it names the first activity to start.
  if (x == 0) {
    const std::uint8_t j = p.choices[i].empty[g];
    if (j == keepChoice) return -1;
    x = LocalMask{1} << j;
  }
  long long s = findState(level, g, x, group.first);
  // Each state's choice adds one activity, and the state so reached has a choice of its own: from
  // mask 001 a choice of 2 leads to 101, and the walk ends where that state says keepChoice.
  // Adding a bit makes the mask larger, so the search resumes behind s. A negative s ends the loop
  // before choices is read with it.
  for (std::uint8_t j; s >= 0 && (j = p.choices[i].state[s]) != keepChoice;)
    s = findState(level, g, x |= LocalMask{1} << j, s + 1);
  return s;
}

// The decisions along the optimal policy, level by level from the start:
// each process decides at the entries of its own groups (the others find
// no group for them) and hands on those of the next level.
void walkDecisions(const Program& p, DecisionTable& table) {
  std::vector<DecisionEntry> frontier{DecisionEntry{bitOf(0), 0, 0}}, next;
  const LevelSteps& steps = p.passes.forward;
  // The sum is taken over all processes, so that they leave the loop at the same level. One with
  // an empty frontier still goes round, because it may receive entries from sendEntries.
  for (std::size_t i = 0; i < p.levels.size() && steps.sum(!frontier.empty(), steps.context) > 0;
       ++i) {
    std::sort(frontier.begin(), frontier.end());
    // Different orders of completion can meet in one entry: with 1 and 2 running, and 3 started at
    // the first completion, both orders arrive at finished {0, 1, 2} with 3 in progress.
    frontier.erase(std::unique(frontier.begin(), frontier.end()), frontier.end());
    next.clear();
    for (DecisionEntry e : frontier) {
      const long long g = findGroup(p.levels[i], e.finished);
      LocalMask x = 0;
      if (g < 0 || decidedState(p, static_cast<int>(i), g, e.progress, x) < 0) continue;
      const ActivityWord decided = setOfLocal(x, p.levels[i].groups[g].open);
      // decided also contains what was already in progress, so only the difference was started
      // here.
      e.started = decided & ~e.progress;
      table.entries.push_back(e);
      // Any activity of the decided set may complete first, so each gives one successor entry,
      // with the others still in progress.
      for (ActivityWord rest = decided; rest; rest &= rest - 1) {
        const ActivityWord a = rest & -rest;
        // Once the end can start the project is over, and no decision follows.
        if (!endEligible(p.model, e.finished | a))
          next.push_back(DecisionEntry{e.finished | a, decided & ~a, 0});
      }
    }
    p.passes.sendEntries(next, p.passes.context);
    frontier.swap(next);
  }
  // Sorted only after gathering, so that the order does not depend on which process decided an
  // entry.
  p.passes.gatherEntries(table.entries, p.passes.context);
  std::sort(table.entries.begin(), table.entries.end());
}

// Turns the start's first and second moments into the result. A mean that is not finite means that
// no policy reaches the end. Rounding can leave square - mean * mean slightly below zero when the
// spread is tiny, so it is clamped before the root, which would otherwise give NaN.
void finishWith(double mean, double square, OptimumResult& result) {
  if (!std::isfinite(mean)) {
    result.status = OptimumStatus::unsupported;
    result.message = "no policy can start the end activity";
    return;
  }
  result.meanMakespan = mean;
  result.standardDeviation = std::sqrt(std::max(square - mean * mean, 0.0));
}

// Under phases (phase_values.h), without decisions kept.
void runPhasedBackward(Program& p, OptimumResult& result) {
  double start[2] = {0.0, 0.0};
  const bool here = p.passes.gather(p.levels, p.passes.context);
  PhasedValues values[2];
  // The test comes before the decrement, so three levels run as 2, 1, 0 without the unsigned index
  // wrapping. Level i writes values[i % 2] and reads level i + 1 from the other slot, which leaves
  // level 0 in values[0].
  for (std::size_t i = p.levels.size(); i-- > 0;) {
    const bool last = i + 1 == p.levels.size();
    computePhasedLevelValues(p.model, p.levels[i], last ? nullptr : &p.levels[i + 1],
                             last ? nullptr : &values[(i + 1) % 2], p.pool, values[i % 2]);
    // Level i + 1 was needed only for level i, so its values and its keys are released together
    // here.
    if (!last) values[(i + 1) % 2] = PhasedValues{}, p.levels[i + 1] = StateLevel{};
  }
  if (here) start[0] = values[0].values.emptyMean[0], start[1] = values[0].values.emptySquare[0];
  p.passes.share(here, start, p.passes.context);
  finishWith(start[0], start[1], result);
}

// The same alternation of two value slots as under phases, but through the levelValues hook, and
// with each level's choices recorded where they are wanted.
void runBackward(Program& p, OptimumResult& result) {
  LevelValues values[2];
  const bool keep = !p.choices.empty();
  for (std::size_t i = p.levels.size(); i-- > 0;) {
    LevelValues& mine = values[i % 2];
    const LevelValues* after = i + 1 == p.levels.size() ? nullptr : &values[(i + 1) % 2];
    const bool last = i + 1 == p.levels.size();
    const StateLevel* next = last ? nullptr : &p.levels[i + 1];
    p.passes.levelValues(p.model, p.levels[i], next, after, p.pool, mine,
                         keep ? &p.choices[i] : nullptr, p.passes.context);
    if (!last) values[(i + 1) % 2] = LevelValues{};
    // walkDecisions searches the groups and states of every level later, so the keys stay when
    // choices are kept.
    if (!last && !keep) p.levels[i + 1] = StateLevel{};
  }
  // A process may hold no group of the first level. It then passes zeros, and share gives it the
  // figures, so that finishWith reaches the same status everywhere.
  const bool here = groupCount(p.levels[0]) > 0;
  double start[2] = {here ? values[0].emptyMean[0] : 0.0, here ? values[0].emptySquare[0] : 0.0};
  p.passes.share(here, start, p.passes.context);
  finishWith(start[0], start[1], result);
}

}  // namespace

void valuesInProcess(const OptimumModel& model, const StateLevel& level, const StateLevel* next,
                     const LevelValues* nextValues, WorkerPool* pool, LevelValues& values,
                     LevelChoices* choices, void*) {
  computeLevelValues(model, level, next, nextValues, pool, values, choices);
}

// One process already holds every level whole, so nothing moves and it is the one to give the
// start's values.
bool gatherInProcess(std::vector<StateLevel>&, void*) { return true; }

void shareInProcess(bool, double[2], void*) {}

// Serves as both sendEntries and gatherEntries: in one process the entries are already where they
// belong.
void keepEntries(std::vector<DecisionEntry>&, void*) {}

const char* optimumStatusName(OptimumStatus status) {
  switch (status) {
    case OptimumStatus::ok:
      return "ok";
    case OptimumStatus::overflow:
      return "overflow";
    case OptimumStatus::tooLarge:
      return "too-large";
    case OptimumStatus::unsupported:
      return "unsupported";
  }
  return "unsupported";
}

OptimumResult evaluateOptimum(const Project& project, const OptimumLimits& limits, WorkerPool* pool,
                              DecisionTable* table) {
  return evaluateOptimum(project, exponentialDurations(project), limits, pool, table);
}

OptimumResult evaluateOptimum(const Project& project, const DurationModel& durations,
                              const OptimumLimits& limits, WorkerPool* pool, DecisionTable* table) {
  return evaluateOptimumWith(project, durations, limits, pool, table, OptimumPasses{});
}

// Refusals come first, then the forward pass, then one of the two backward passes, and last the
// walk that fills the table.
OptimumResult evaluateOptimumWith(const Project& project, const DurationModel& durations,
                                  const OptimumLimits& limits, WorkerPool* pool,
                                  DecisionTable* table, const OptimumPasses& passes) {
  OptimumResult result;
  const int phases = std::max(chainPhases(durations), 1);
  if (table && phases > 1) {
    result.message = "the decision table holds no phases: it needs exponential durations";
    return result.status = OptimumStatus::unsupported, result;
  }
  result.message = modelRefusal(project);
  if (!result.message.empty()) {
    // The refusal is only text, so the count is tested again to tell a project too big for the
    // words from one the model cannot take.
    const bool words = project.activityCount > mostModelActivities;
    return result.status = words ? OptimumStatus::tooLarge : OptimumStatus::unsupported, result;
  }
  if (limits.memoryBudget < leastBudget) {
    result.message = "the memory budget cannot take the first level";
    return result.status = OptimumStatus::tooLarge, result;
  }
  OptimumModel model = buildOptimumModel(project);
  model.phases = phases;
  Program p{model, pool, {}, {}, passes};
  ForwardLimits forward{limits.memoryBudget, 16, 17, table ? 1u : 0u, phases};
  const ForwardRun run = runForwardPassWith(model, forward, pool, p.levels, passes.forward);
  // The figures are copied before the failures are tested, so an overflow still reports the level
  // that failed and the sizes reached.
  result.levels = run.fits ? static_cast<int>(p.levels.size()) : run.failedLevel;
  result.largestLevel = run.largestLevel;
  result.totalStates = run.totalStates;
  result.peakBytes = run.peakBytes;
  result.levelStates = run.levelStates;
  result.levelBytes = run.levelBytes;
  // Tested before fits, so that this case is reported as tooLarge and not as overflow.
  if (run.tooManyOpen) {
    result.message = "more than 32 activities open at once";
    return result.status = OptimumStatus::tooLarge, result;
  }
  if (!run.fits) return result.status = OptimumStatus::overflow, result;
  // The table is reset only from here on; the returns above leave the caller's table as it was.
  if (table) *table = DecisionTable{project.activityCount, 0.0, 0.0, {}};
  if (p.levels.empty()) return result;  // the end can start at once
  // Sizing choices is what makes runBackward record decisions and keep the levels.
  if (table) p.choices.resize(p.levels.size());
  if (phases > 1) return runPhasedBackward(p, result), result;
  runBackward(p, result);
  if (table && result.status == OptimumStatus::ok) {
    table->meanMakespan = result.meanMakespan;
    table->standardDeviation = result.standardDeviation;
    walkDecisions(p, *table);
  }
  return result;
}

}  // namespace srcpsp
