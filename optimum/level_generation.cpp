// The generation of a level from its arrivals: each partition groups them
// by F and orders the groups by F and each group's states by mask, so the
// level's content and order do not depend on the threads nor on the
// arrivals' order.
#include "optimum/level_generation.h"

#include <algorithm>

namespace srcpsp {
namespace {

constexpr std::uint64_t chunkGroups = 64;  // groups per chunk of generation

// The low 33 bits hold the mask plus one, the bits above them the stamp of the set the word
// belongs to. Raising the stamp therefore empties the table without touching its slots.
std::uint64_t slotWord(const MaskSet& s, LocalMask mask) { return s.stamp << 33 | (mask + 1ull); }

// Masking with the size minus one needs a power of two: the table starts at 256 slots and only
// doubles.
std::size_t homeSlot(const MaskSet& s, LocalMask mask) {
  return ((mask + 1ull) * 0x9E3779B97F4A7C15ull >> 24) & (s.slots.size() - 1);
}

// Linear probing: a slot whose stamp is not the current one counts as free, whatever mask it
// holds. The search for a free slot ends because insertMask keeps at least half of them free.
bool placeMask(MaskSet& s, LocalMask mask) {
  const std::uint64_t word = slotWord(s, mask);
  std::size_t at = homeSlot(s, mask);
  for (; s.slots[at] >> 33 == s.stamp; at = (at + 1) & (s.slots.size() - 1))
    if (s.slots[at] == word) return false;
  s.slots[at] = word;
  return true;
}

// Adds mask and tells whether it was new. The members stay in order of insertion, which
// closeUpwards walks as a queue while it grows.
bool insertMask(MaskSet& s, LocalMask mask) {
  if (s.dense) {
    std::uint64_t& word = s.bits[mask >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (mask & 63);
    if (word & bit) return false;
    word |= bit;
  } else {
    // Grows before the table would be more than half full: with 256 slots, the insertion after 128
    // members leads to 512. The new slots are zero, so the stamp can restart at 1 and the members
    // are placed afresh.
    if ((s.members.size() + 1) * 2 > s.slots.size()) {
      s.slots.assign(std::max<std::size_t>(256, s.slots.size() * 2), 0);
      s.stamp = 1;
      for (const LocalMask member : s.members) placeMask(s, member);
    }
    if (!placeMask(s, mask)) return false;
  }
  s.members.push_back(mask);
  return true;
}

void startSet(MaskSet& s, int width) {
  // Must come before members and dense are overwritten: the old members tell which words of bits
  // are not zero, so clearing costs as much as the last set was large, not 2^width bits.
  if (s.dense)
    for (const LocalMask member : s.members) s.bits[member >> 6] = 0;
  s.members.clear();
  s.dense = width <= denseMaskWidth;
  // One bit per possible mask, rounded up to whole words: width 7 gives 128 bits in 2 words, width
  // 3 a single word.
  const std::size_t words = ((std::size_t{1} << width) + 63) / 64;
  if (s.dense && s.bits.size() < words) s.bits.assign(words, 0);
  if (s.dense) return;
  // The stamp has 31 bits above the mask's 33. When it restarts, old words with a low stamp would
  // pass for current ones, so the slots are wiped first.
  if (++s.stamp >= (1ull << 30)) std::fill(s.slots.begin(), s.slots.end(), 0), s.stamp = 1;
  if (s.slots.empty()) s.slots.assign(256, 0);
}

// The decision states of a finished set with open activities open, from
// the sets in progress before the decision (local masks, seeds): appended
// to masks in increasing order.
void closeUpwards(const OptimumModel& m, ActivityWord open, const std::vector<LocalMask>& seeds,
                  MaskSet& s, std::vector<LocalMask>& masks) {
  const OpenList list = listOpen(open);
  startSet(s, list.width);
  SetAmounts none;
  sumAmounts(m, list, 0, none);
  // An empty seed has nothing in progress, and a decision state holds at least one activity, so
  // each single activity that fits takes its place.
  for (const LocalMask seed : seeds)
    if (seed != 0)
      insertMask(s, seed);
    else
      for (int j = 0; j < list.width; ++j)
        if (fitsWith(m, list, open, 0, none, j)) insertMask(s, LocalMask{1} << j);
  // members grows during this loop, hence the index and the copy of x. With three open activities
  // that all fit together, seed 001 adds 011 and 101; both lead to 111, which insertMask stores
  // once.
  for (std::size_t i = 0; i < s.members.size(); ++i) {
    const LocalMask x = s.members[i];
    if (m.wholeAmounts) sumAmounts(m, list, x, s.used);
    for (int j = 0; j < list.width; ++j)
      if (!(x >> j & 1) && fitsWith(m, list, open, x, s.used, j))
        insertMask(s, x | LocalMask{1} << j);
  }
  // masks already holds the partition's earlier groups, so only the new tail is sorted.
  const std::size_t first = masks.size();
  masks.insert(masks.end(), s.members.begin(), s.members.end());
  std::sort(masks.begin() + first, masks.end());
}

// Gives the group's number plus one, since 0 marks a free slot; an unknown set gets the next
// number. The probe needs a free slot, which groupArrivals ensures by growing the table first.
std::uint32_t numberOf(FinishedGroups& f, ActivityWord finished) {
  const std::size_t mask = f.slots.size() - 1;
  for (std::size_t at = hashFinished(finished) & mask;; at = (at + 1) & mask) {
    if (f.slots[at] == 0) {
      f.finished.push_back(finished);
      return f.slots[at] = static_cast<std::uint32_t>(f.finished.size());
    }
    if (f.finished[f.slots[at] - 1] == finished) return f.slots[at];
  }
}

// Numbers the distinct finished sets in order of arrival, then gathers the progress sets by a
// counting sort, so that those of group g lie in [start[g], start[g + 1]).
void groupArrivals(const std::vector<Arrival>& arrivals, FinishedGroups& f) {
  f.slots.assign(1024, 0);
  f.finished.clear();
  f.groupOf.resize(arrivals.size());
  for (std::size_t a = 0; a < arrivals.size(); ++a) {
    if ((f.finished.size() + 1) * 2 > f.slots.size()) {
      f.slots.assign(f.slots.size() * 2, 0);
      // Entering the known sets again in their old order gives each its old number, so the groupOf
      // entries already written stay valid.
      const std::vector<ActivityWord> known = std::move(f.finished);
      f.finished.clear();
      for (const ActivityWord k : known) numberOf(f, k);
    }
    f.groupOf[a] = numberOf(f, arrivals[a].finished) - 1;
  }
  f.start.assign(f.finished.size() + 1, 0);
  // Counting one place up lets the running sum turn counts into starts: arrivals of groups 0, 1, 0
  // give 0 2 1, then 0 2 3.
  for (const std::uint32_t g : f.groupOf) ++f.start[g + 1];
  for (std::size_t g = 0; g < f.finished.size(); ++g) f.start[g + 1] += f.start[g];
  std::vector<std::uint32_t> next(f.start.begin(), f.start.end() - 1);
  f.progress.resize(arrivals.size());
  for (std::size_t a = 0; a < arrivals.size(); ++a)
    f.progress[next[f.groupOf[a]]++] = arrivals[a].progress;
}

void buildPartition(const OptimumModel& m, std::vector<Arrival>& arrivals, MaskSet& s,
                    FinishedGroups& f, PartitionBuild& out) {
  groupArrivals(arrivals, f);
  // What is needed of the arrivals now lies in f, so their memory is given back before the masks
  // grow.
  std::vector<Arrival>().swap(arrivals);
  std::vector<std::uint32_t> order(f.finished.size());
  for (std::uint32_t g = 0; g < order.size(); ++g) order[g] = g;
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return f.finished[a] < f.finished[b]; });
  std::vector<LocalMask> seeds;
  for (const std::uint32_t g : order) {
    const ActivityWord finished = f.finished[g];
    const ActivityWord open = openActivities(m, finished);
    // Stops with the partition half built; the flag reaches gen.tooManyOpen, on which the forward
    // pass gives up.
    if (std::popcount(open) > mostOpenActivities) return void(out.tooManyOpen = true);
    seeds.clear();
    for (std::uint32_t a = f.start[g]; a < f.start[g + 1]; ++a)
      seeds.push_back(localMaskOf(f.progress[a], open));
    // Taken before closeUpwards appends, the size of masks is where this group's states begin
    // within the partition; assembleLevel shifts it to the whole level.
    out.groups.push_back(StateGroup{finished, open, out.masks.size()});
    closeUpwards(m, open, seeds, s, out.masks);
  }
}

// The arrivals of group g of level whose partitions lie in [first, last).
void generateArrivals(const OptimumModel& m, const StateLevel& level, std::uint64_t g, int first,
                      int last, std::vector<Arrival>* buffers) {
  const StateGroup& group = level.groups[g];
  const OpenList list = listOpen(group.open);
  ActivityWord next[mostOpenActivities];
  int part[mostOpenActivities];
  // The next finished set and its partition depend on the completed activity, not on the state, so
  // they are found once per group. A part of -1 lies below any first and so drops the completions
  // that make the end eligible.
  for (int j = 0; j < list.width; ++j) {
    next[j] = group.finished | bitOf(list.activity[j]);
    part[j] = endEligible(m, next[j]) ? -1 : partitionOfFinished(next[j]);
  }
  for (std::uint64_t s = group.first; s < level.groups[g + 1].first; ++s) {
    const ActivityWord progress = setOfLocal(level.masks[s], group.open);
    for (LocalMask x = level.masks[s]; x; x &= x - 1) {
      const int j = std::countr_zero(x);
      if (part[j] >= first && part[j] < last)
        buffers[part[j]].push_back(Arrival{next[j], progress & ~bitOf(list.activity[j])});
    }
  }
}

}  // namespace

void startGeneration(LevelGeneration& gen) {
  // At least one more than the caller's own worker number, so that this number also has a row of
  // buffers and its scratch sets.
  gen.workers = std::max(workerCount(gen.pool), currentWorker() + 1);
  gen.buffers.resize(static_cast<std::size_t>(gen.workers) * levelPartitions);
  gen.sets.resize(gen.workers);
  gen.grouping.resize(gen.workers);
}

std::uint64_t bufferBytes(const LevelGeneration& gen) {
  std::uint64_t bytes = 0;
  for (const auto& b : gen.buffers) bytes += b.capacity() * sizeof(Arrival);
  return bytes;
}

std::uint64_t partBytes(const LevelGeneration& gen) {
  std::uint64_t bytes = 0;
  for (const PartitionBuild& p : gen.parts)
    bytes += p.groups.capacity() * sizeof(StateGroup) + p.masks.capacity() * sizeof(LocalMask);
  return bytes;
}

// Builds partitions [first, last) from their gathered arrivals.
void buildPartitions(LevelGeneration& gen, int first, int last) {
  // Each partition empties its own column of the workers' rows and writes its own part, so no lock
  // is needed. The order within all depends on which worker made which arrival; the sorting in
  // buildPartition removes that.
  parallelFor(gen.pool, last - first, [&](long long i, int worker) {
    const int p = first + static_cast<int>(i);
    std::vector<Arrival> all;
    for (int w = 0; w < gen.workers; ++w) {
      std::vector<Arrival>& b = gen.buffers[static_cast<std::size_t>(w) * levelPartitions + p];
      all.insert(all.end(), b.begin(), b.end());
      std::vector<Arrival>().swap(b);
    }
    buildPartition(gen.model, all, gen.sets[worker], gen.grouping[worker], gen.parts[p]);
  });
  for (int p = first; p < last; ++p) gen.tooManyOpen = gen.tooManyOpen || gen.parts[p].tooManyOpen;
}

// The partitions one after the other, each given back once copied.
void assembleLevel(LevelGeneration& gen, StateLevel& level) {
  std::uint64_t groups = 0, states = 0;
  for (const PartitionBuild& p : gen.parts) groups += p.groups.size(), states += p.masks.size();
  level.groups.reserve(groups + 1);
  level.masks.reserve(states);
  for (int p = 0; p < levelPartitions; ++p) {
    level.partitionStart[p] = static_cast<std::uint32_t>(level.groups.size());
    // Group starts count from the partition's first mask: after 5 masks of earlier partitions, a
    // first of 2 becomes 7.
    const std::uint64_t offset = level.masks.size();
    for (StateGroup g : gen.parts[p].groups) level.groups.push_back((g.first += offset, g));
    level.masks.insert(level.masks.end(), gen.parts[p].masks.begin(), gen.parts[p].masks.end());
    gen.parts[p] = PartitionBuild{};
  }
  level.partitionStart[levelPartitions] = static_cast<std::uint32_t>(level.groups.size());
  // A closing group without states, so that groups[g + 1].first is the end of the last real group
  // too.
  level.groups.push_back(StateGroup{0, 0, level.masks.size()});
}

// The arrivals of group g of level, per partition of the next level, added
// to count (the completions that make the end eligible arrive nowhere).
void countArrivals(const OptimumModel& m, const StateLevel& level, std::uint64_t g,
                   PartitionCounts& count) {
  const StateGroup& group = level.groups[g];
  const OpenList list = listOpen(group.open);
  // Each state counts once for each of its activities: masks 011, 101 and 100 give 2, 1, 2 from
  // the lowest bit up. generateArrivals pushes one arrival for each of the same pairs, so the
  // counts match it, duplicates included.
  std::uint64_t completions[mostOpenActivities] = {};
  for (std::uint64_t s = group.first; s < level.groups[g + 1].first; ++s)
    for (LocalMask x = level.masks[s]; x; x &= x - 1) ++completions[std::countr_zero(x)];
  for (int j = 0; j < list.width; ++j) {
    const ActivityWord next = group.finished | bitOf(list.activity[j]);
    if (!endEligible(m, next)) count[partitionOfFinished(next)] += completions[j];
  }
}

// The arrivals of each partition of the next level, whatever the threads.
PartitionCounts arrivalCounts(LevelGeneration& gen, const StateLevel& level) {
  std::vector<PartitionCounts> perWorker(gen.workers, PartitionCounts{});
  // Rounded up, so 130 groups make 3 chunks and the last holds 2.
  const std::uint64_t chunks = (groupCount(level) + chunkGroups - 1) / chunkGroups;
  parallelFor(gen.pool, static_cast<long long>(chunks), [&](long long c, int worker) {
    const std::uint64_t end = std::min<std::uint64_t>(groupCount(level), (c + 1) * chunkGroups);
    for (std::uint64_t g = c * chunkGroups; g < end; ++g)
      countArrivals(gen.model, level, g, perWorker[worker]);
  });
  PartitionCounts total{};
  for (const PartitionCounts& w : perWorker)
    for (int p = 0; p < levelPartitions; ++p) total[p] += w[p];
  return total;
}

void countParts(const LevelGeneration& gen, std::uint64_t& groups, std::uint64_t& states) {
  groups = states = 0;
  for (const PartitionBuild& p : gen.parts) groups += p.groups.size(), states += p.masks.size();
}

// The bytes at the widest point of the next level, of its partitions built
// so far: while it is assembled, its partitions beside the level (the
// forward pass); later its keys with its values and the previous level's
// (the backward pass).
std::uint64_t levelNeed(const LevelGeneration& gen, const ForwardLimits& limits, const Held& held) {
  std::uint64_t groups = 0, states = 0;
  countParts(gen, groups, states);
  // The extra group is the closing one that assembleLevel adds.
  const std::uint64_t keys =
      (groups + 1) * sizeof(StateGroup) + states * (sizeof(LocalMask) + limits.keptBytesPerState);
  const std::uint64_t values =
      states * limits.valueBytesPerState + groups * limits.valueBytesPerGroup;
  return held.keys + std::max(partBytes(gen) + keys, keys + held.previousValues + values);
}

// Walks the whole level again in each round but stores only the arrivals for [first, last), which
// trades time for memory. Each worker pushes to its own row of buffers.
void generateRound(LevelGeneration& gen, const StateLevel& level, int first, int last) {
  const std::uint64_t chunks = (groupCount(level) + chunkGroups - 1) / chunkGroups;
  parallelFor(gen.pool, static_cast<long long>(chunks), [&](long long c, int worker) {
    std::vector<Arrival>* mine = &gen.buffers[static_cast<std::size_t>(worker) * levelPartitions];
    const std::uint64_t end = std::min<std::uint64_t>(groupCount(level), (c + 1) * chunkGroups);
    for (std::uint64_t g = c * chunkGroups; g < end; ++g)
      generateArrivals(gen.model, level, g, first, last, mine);
  });
}

// The seed of level 0: the start activity finished and nothing in progress, which closeUpwards
// turns into the first decisions. It goes to worker 0's row, and buildPartitions collects every
// row.
void firstArrival(LevelGeneration& gen) {
  const ActivityWord start = bitOf(0);
  gen.buffers[partitionOfFinished(start)].push_back(Arrival{start, 0});
}

}  // namespace srcpsp
