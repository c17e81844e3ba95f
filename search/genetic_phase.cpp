/*
 * Evolves a population of priority lists: rule lists and sampled lists first, then batches of
 * children until the room is spent or no new child turns up. Under a simulated fitness the
 * population holds differences to one reference list on the same runs, which makes values from
 * different blocks comparable; under the exact fitness it holds the values themselves. The draws
 * for sampling, selection, crossover and mutation come from state.stream, so changing their number
 * or order changes every later result.
 */
#include "search/genetic_phase.h"

#include <algorithm>

#include "search/list_rules.h"
#include "search/moves.h"

namespace srcpsp {
namespace {

constexpr int childAttempts = 4;    // draws of a child per child wanted
constexpr int mutationRetries = 8;  // more moves for a child met before
constexpr int rejudgedMembers = 8;  // the best members judged again on every block

// The list every block judges the others against, and its value on the
// fitness's own runs (0 under the exact fitness).
struct Reference {
  Candidate candidate;
  double value = 0.0;
};

// The breeding's scratch, sized once per phase.
struct Breeding {
  std::vector<int> rank;            // [0, n): position in the latest-finish list
  std::vector<int> waiting;         // [0, n): predecessors not yet placed
  std::vector<int> eligible;        // sampling's activities ready
  std::vector<std::uint8_t> taken;  // [0, n): crossover's activities placed
};

Breeding makeBreeding(const Project& project) {
  const int n = project.activityCount;
  Breeding b{std::vector<int>(n), std::vector<int>(n), {}, std::vector<std::uint8_t>(n)};
  const std::vector<int> latestFinish = ruleList(project, ListRule::latestFinish);
  // Inverts the list: latest-finish order 2, 0, 1 gives activity 2 rank 0, activity 0 rank 1 and
  // activity 1 rank 2.
  for (int k = 0; k < n; ++k) b.rank[latestFinish[k]] = k;
  b.eligible.reserve(n);
  return b;
}

// Returns an index into b.eligible, not an activity; b.eligible must not be empty. Ranks 2, 5 and
// 7 give weights 6, 3 and 1, total 10: draws 0 to 5 take the first, 6 to 8 the second, 9 the
// third. The second loop needs no bound, since the draw is below the total and the weights add up
// to it.
int drawEligible(const Breeding& b, SearchStream& stream) {
  int last = 0;
  for (const int a : b.eligible) last = std::max(last, b.rank[a]);
  int total = 0;
  for (const int a : b.eligible) total += last - b.rank[a] + 1;
  int draw = drawBelow(stream, total);
  for (std::size_t k = 0;; ++k) {
    draw -= last - b.rank[b.eligible[k]] + 1;
    if (draw < 0) return static_cast<int>(k);
  }
}

// A list by regret-based biased sampling; on a cycle the activities left
// follow in index order.
std::vector<int> sampledList(const Project& project, Breeding& b, SearchStream& stream) {
  const int n = project.activityCount;
  std::vector<int> list;
  list.reserve(n);
  std::fill(b.waiting.begin(), b.waiting.end(), 0);
  for (const int s : project.successorList) ++b.waiting[s];
  b.eligible.clear();
  for (int a = 0; a < n; ++a)
    if (b.waiting[a] == 0) b.eligible.push_back(a);
  while (!b.eligible.empty()) {
    const int k = drawEligible(b, stream);
    const int a = b.eligible[k];
    // Keeps the rest in order, which matters because the order decides which activity a given draw
    // picks.
    b.eligible.erase(b.eligible.begin() + k);
    list.push_back(a);
    for (const int s : successorsOf(project, a))
      if (--b.waiting[s] == 0) b.eligible.push_back(s);
  }
  for (int a = 0; a < n && static_cast<int>(list.size()) < n; ++a)
    if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
  return list;
}

// Smaller values win and ties go to the lower index. Both draws may hit the same member, which
// then simply wins.
int tournament(const Population& p, SearchStream& stream) {
  const int x = drawBelow(stream, p.members), y = drawBelow(stream, p.members);
  return p.figures[y].value < p.figures[x].value ||
                 (p.figures[y].value == p.figures[x].value && y < x)
             ? y
             : x;
}

// Needs 0 <= q1 <= q2 <= n and a child that is not one of the parents, as it is cleared first.
// Mother 0 1 2 3 4 and father 4 3 2 1 0 with q1 = 1 and q2 = 3 give 0, then 4 3, then 1 2. The
// taken flags keep the child a permutation.
void crossover(std::span<const int> mother, std::span<const int> father, int q1, int q2,
               Breeding& b, std::vector<int>& child) {
  const int n = static_cast<int>(mother.size());
  std::fill(b.taken.begin(), b.taken.end(), 0);
  child.clear();
  for (int k = 0; k < q1; ++k) child.push_back(mother[k]), b.taken[mother[k]] = 1;
  for (int k = 0; k < n && static_cast<int>(child.size()) < q2; ++k)
    if (!b.taken[father[k]]) child.push_back(father[k]), b.taken[father[k]] = 1;
  for (int k = 0; k < n; ++k)
    if (!b.taken[mother[k]]) child.push_back(mother[k]), b.taken[mother[k]] = 1;
}

MoveKind listMove(SearchStream& stream) {
  return drawBelow(stream, 2) == 0 ? MoveKind::nearestSwap : MoveKind::insertion;
}

// A child of two tournaments' parents, mutated; false where every retry
// gave a policy met before.
bool breedChild(SearchState& state, const Population& p, Breeding& b, Candidate& child,
                CandidateKey& key) {
  const int n = p.activityCount;
  const int mother = tournament(p, state.stream);
  // May be the same member as the mother; crossover then copies it, and only the moves can make it
  // new.
  const int father = tournament(p, state.stream);
  // n + 1 outcomes, so a cut may fall before the first activity or after the last.
  int q1 = drawBelow(state.stream, n + 1);
  int q2 = drawBelow(state.stream, n + 1);
  if (q1 > q2) std::swap(q1, q2);
  crossover(memberList(p, mother), memberList(p, father), q1, q2, b, child.priorityList);
  if (drawBelow(state.stream, 2) == 0)
    applyMove(state.space, child, listMove(state.stream), state.stream);
  // The moves add up on the same child, and the key is taken afresh after each, so key belongs to
  // child when this returns true. Nothing is entered in state.seen here; the caller has to catch
  // repeats within its batch.
  for (int retry = 0;; ++retry) {
    key = candidateKey(state.space, child);
    if (!state.seen.count(key)) return true;
    if (retry == mutationRetries) return false;
    applyMove(state.space, child, listMove(state.stream), state.stream);
  }
}

// The first generation on the fitness's own runs; the reference is its best.
void firstGeneration(SearchState& state, Population& p, Breeding& b, Reference& reference) {
  const PolicyClass policyClass = state.settings.policyClass;
  std::vector<Candidate> batch;
  std::vector<CandidateKey> keys;
  std::vector<double> values;
  if (state.hasBest) {  // the automatic fitness's exact first
    batch.push_back(state.best), keys.push_back(candidateKey(state.space, state.best));
    values.push_back(state.bestValue);
  }
  // Limited by the budget's room as well as by the free places in the population.
  const int wanted = std::min(room(state, p.size), p.size - p.members);
  std::vector<Candidate> fresh;
  std::vector<CandidateKey> freshKeys;
  for (const ListRule rule : listRules)
    if (static_cast<int>(fresh.size()) < wanted)
      addNew(state,
             {classList(state.space, ruleList(state.space.project, rule), policyClass),
              {},
              policyClass},
             fresh, freshKeys);
  // The attempts are bounded because a small project may not have enough different lists: at size
  // 20, at most 80 samples are drawn.
  for (int attempt = 0; attempt < childAttempts * p.size && static_cast<int>(fresh.size()) < wanted;
       ++attempt)
    addNew(state, {sampledList(state.space.project, b, state.stream), {}, policyClass}, fresh,
           freshKeys);
  if (!fresh.empty()) {
    const std::vector<double> freshValues = evaluate(state, fresh, freshKeys);
    batch.insert(batch.end(), fresh.begin(), fresh.end());
    keys.insert(keys.end(), freshKeys.begin(), freshKeys.end());
    values.insert(values.end(), freshValues.begin(), freshValues.end());
  }
  // The population stays empty, so the generation loop in geneticPhase does not start.
  if (batch.empty()) return;
  const auto best = std::min_element(values.begin(), values.end()) - values.begin();
  // With a reference value of 0 the subtraction below leaves exact values unchanged. Simulated
  // values 100 and 103 become 0 and 3.
  reference = {batch[best], runsPerEvaluation(state) > 0 ? values[best] : 0.0};
  for (std::size_t c = 0; c < batch.size(); ++c)
    addMember(p, batch[c].priorityList, keys[c], values[c] - reference.value);
  keepBest(p);
}

// The children and the best members on block g of runs, as differences to
// the reference on the same block.
void judgeOnBlock(SearchState& state, Population& p, const Reference& reference, int block,
                  const std::vector<Candidate>& children, const std::vector<CandidateKey>& keys,
                  int rejudged) {
  // Works on a copy, so the state's own fitness keeps its duration stream.
  FitnessSettings fitness = state.fitness;
  fitness.durations = fitnessBlockKey(state.settings.seed, state.settings.streamName, block);
  // The reference goes first, which puts member m at index m + 1 of known. Taking the first
  // members as the best relies on the order keepBest left them in.
  std::vector<Candidate> again{reference.candidate};
  for (int m = 0; m < rejudged; ++m) {
    const std::span<const int> list = memberList(p, m);
    again.push_back({{list.begin(), list.end()}, {}, state.settings.policyClass});
  }
  const std::vector<double> known = judgeAgain(state, fitness, again);
  const std::vector<double> values = evaluateOn(state, fitness, children, keys);
  // A member at 47 where the reference has 50 on this block is credited with -3, however long or
  // short the block's durations are.
  for (int m = 0; m < rejudged; ++m) judgedAgain(p, m, known[m + 1] - known[0]);
  for (std::size_t c = 0; c < children.size(); ++c)
    addChild(p, children[c].priorityList, keys[c], values[c] - known[0]);
}

}  // namespace

double geneticPhase(SearchState& state, Population& p) {
  Breeding b = makeBreeding(state.space.project);
  Reference reference;
  firstGeneration(state, p, b, reference);
  const bool blocks = runsPerEvaluation(state) > 0;
  std::vector<Candidate> batch;
  std::vector<CandidateKey> keys;
  Candidate child{{}, {}, state.settings.policyClass};
  CandidateKey key;
  // Counts from 1 because the first generation was judged on the fitness's own runs.
  for (int block = 1; p.members > 0; ++block) {
    const int rejudged = blocks ? std::min(rejudgedMembers, p.members) : 0;
    const int extra = blocks ? rejudged + 1 : 0;
    // The rejudged members and the reference are paid for before any child. With size 20 and 8
    // rejudged, 29 places are asked for; if 25 are granted, 16 children remain, and with 9 or
    // fewer the phase ends.
    const int wanted = room(state, p.size + extra) - extra;
    if (wanted <= 0) break;
    batch.clear(), keys.clear();
    for (int attempt = 0;
         attempt < childAttempts * wanted && static_cast<int>(batch.size()) < wanted; ++attempt)
      if (breedChild(state, p, b, child, key) &&
          std::find(keys.begin(), keys.end(), key) == keys.end())
        batch.push_back(child), keys.push_back(key);
    // Without this the loop could go on without using up any room.
    if (batch.empty()) break;
    if (blocks) {
      judgeOnBlock(state, p, reference, block, batch, keys, rejudged);
    } else {
      const std::vector<double> values = evaluate(state, batch, keys);
      for (std::size_t c = 0; c < batch.size(); ++c)
        addChild(p, batch[c].priorityList, keys[c], values[c]);
    }
    // Runs once per generation, after all children are in, so none of them becomes a parent within
    // its own batch.
    keepBest(p);
  }
  return reference.value;
}

}  // namespace srcpsp
