#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "optimum/forward_pass.h"
#include "optimum/open_list.h"
#include "optimum/optimum_model.h"
#include "optimum/state_levels.h"
#include "parallel/worker_pool.h"

namespace srcpsp {

// The generation of a level of decision states from the level before, by
// partitions of the next level: in one process (forward_pass.cpp) and
// over MPI ranks (cluster/rank_optimum.cpp), which hold the partitions'
// arrivals apart.
//
// Calling sequence: a LevelGeneration, then startGeneration; per level,
// arrivalCounts, then per round of partitions [first, last) generateRound
// (the arrivals into buffers), buildPartitions (from buffers, which it
// empties) and, once every partition is built, assembleLevel.

struct Arrival {
  ActivityWord finished = 0;
  ActivityWord progress = 0;  // after the completion, before the decision
};

// A set of local masks: a bit per mask where the group's open activities
// are few enough (denseMaskWidth), else open addressing, a slot holding the
// stamp of the set's current use above bit 33 and the mask plus one below,
// so that a new use clears it by a new stamp.
inline constexpr int denseMaskWidth = 24;

struct MaskSet {
  bool dense = false;
  std::vector<std::uint64_t> bits;   // [0, 2^width / 64) of the widest group so far
  std::vector<std::uint64_t> slots;  // a power of two
  std::vector<LocalMask> members;    // in order of insertion
  std::uint64_t stamp = 0;
  SetAmounts used;  // a member's amounts, where they are whole numbers
};

// One partition of the next level, from its arrivals.
struct PartitionBuild {
  std::vector<StateGroup> groups;
  std::vector<LocalMask> masks;
  bool tooManyOpen = false;
};

// The arrivals of a partition grouped by finished set, without sorting
// them: each distinct F gets a number by an open-addressing table, the sets
// in progress are placed by number (repeats kept: the closure drops them),
// and only the distinct F are sorted.
struct FinishedGroups {
  std::vector<std::uint32_t> slots;    // a power of two: group number + 1, 0 empty
  std::vector<ActivityWord> finished;  // per group
  std::vector<std::uint32_t> start;    // per group, then the end
  std::vector<std::uint32_t> groupOf;  // per arrival
  std::vector<ActivityWord> progress;  // by group
};

struct LevelGeneration {
  LevelGeneration(const OptimumModel& m, WorkerPool* p) : model(m), pool(p) {}
  const OptimumModel& model;
  WorkerPool* pool;
  int workers = 1;
  std::vector<std::vector<Arrival>> buffers;  // [0, workers * levelPartitions)
  std::vector<MaskSet> sets;                  // per worker
  std::vector<FinishedGroups> grouping;       // per worker
  PartitionBuild parts[levelPartitions];
  bool tooManyOpen = false;
};

using PartitionCounts = std::array<std::uint64_t, levelPartitions>;

// What the memory holds besides the level being generated: the keys of the
// levels stored (with what each keeps for the table), and the values of the
// last one, which the backward pass holds beside the next level's.
struct Held {
  std::uint64_t keys = 0;
  std::uint64_t previousValues = 0;
};

// A round's arrivals take up to four times their bytes: the per-worker
// buffers up to twice (their growth), then a partition's copy of them and
// its grouping.
constexpr std::uint64_t roundFactor = 4;

void startGeneration(LevelGeneration& gen);
std::uint64_t bufferBytes(const LevelGeneration& gen);
std::uint64_t partBytes(const LevelGeneration& gen);
// Builds partitions [first, last) from their gathered arrivals.
void buildPartitions(LevelGeneration& gen, int first, int last);
// The partitions one after the other, each given back once copied.
void assembleLevel(LevelGeneration& gen, StateLevel& level);
// The arrivals of each partition of the next level, whatever the threads.
PartitionCounts arrivalCounts(LevelGeneration& gen, const StateLevel& level);
// The bytes at the widest point of the next level, of its partitions built
// so far (forward_pass.cpp).
std::uint64_t levelNeed(const LevelGeneration& gen, const ForwardLimits& limits, const Held& held);
// The arrivals of level's groups into partitions [first, last).
void generateRound(LevelGeneration& gen, const StateLevel& level, int first, int last);
// The first level's arrival (the start activity finished) in gen's buffers.
void firstArrival(LevelGeneration& gen);

// How runForwardPassWith makes each level: in one process (the defaults),
// or over MPI ranks, where a level holds the rank's own partitions and every
// count and decision is taken by all ranks together (sum over the ranks).
// generate makes next from level (nullptr: the first level); false when it
// does not fit, with need the bytes counted; gen.tooManyOpen where a
// finished set has too many open activities.
bool generateInProcess(LevelGeneration& gen, const StateLevel* level, const ForwardLimits& limits,
                       const Held& held, std::uint64_t& need, StateLevel& next, void* context);
long long sumInProcess(long long value, void* context);

struct LevelSteps {
  bool (*generate)(LevelGeneration&, const StateLevel*, const ForwardLimits&, const Held&,
                   std::uint64_t&, StateLevel&, void*) = generateInProcess;
  long long (*sum)(long long, void*) = sumInProcess;
  void* context = nullptr;
};

ForwardRun runForwardPassWith(const OptimumModel& model, const ForwardLimits& limits,
                              WorkerPool* pool, std::vector<StateLevel>& levels,
                              const LevelSteps& steps);

}  // namespace srcpsp
