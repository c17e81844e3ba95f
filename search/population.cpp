/*
 * Holds the lists of a genetic search in arrays sized once, members in the lower half of the slots
 * and children in the upper half. Adding copies a list and its figures into the next free slot,
 * and keepBest ranks both halves together and moves the survivors down. The two counts say which
 * slots are live, so emptying a population leaves old data in place.
 */
#include "search/population.h"

#include <algorithm>

namespace srcpsp {
namespace {

// The first judgement is a mean over one block, so value and sum both start at the difference.
void fillSlot(Population& p, int slot, std::span<const int> list, const CandidateKey& key,
              double difference) {
  assert(static_cast<int>(list.size()) == p.activityCount);
  std::copy(list.begin(), list.end(),
            p.lists.begin() + static_cast<std::ptrdiff_t>(slot) * p.activityCount);
  p.figures[slot] = {key, difference, difference, 1};
}

}  // namespace

Population makePopulation(int size, int activityCount) {
  assert(size > 0 && activityCount >= 0);
  Population p;
  p.size = size;
  p.activityCount = activityCount;
  const std::size_t slots = 2 * static_cast<std::size_t>(size);
  p.lists.resize(slots * activityCount);
  p.figures.resize(slots);
  p.order.reserve(slots);
  p.kept.resize(static_cast<std::size_t>(size) * activityCount);
  p.keptFigures.resize(size);
  return p;
}

void resetPopulation(Population& population) { population.members = population.children = 0; }

bool addMember(Population& p, std::span<const int> list, const CandidateKey& key,
               double difference) {
  if (p.members >= p.size) return false;
  fillSlot(p, p.members++, list, key, difference);
  return true;
}

bool addChild(Population& p, std::span<const int> list, const CandidateKey& key,
              double difference) {
  if (p.children >= p.size) return false;
  fillSlot(p, p.size + p.children++, list, key, difference);
  return true;
}

// A member at 4.0 after one block, judged again at 2.0, gets sum 6.0, blocks 2 and value 3.0.
void judgedAgain(Population& p, int member, double difference) {
  assert(member >= 0 && member < p.members);
  ListFigures& f = p.figures[member];
  f.sum += difference;
  ++f.blocks;
  f.value = f.sum / f.blocks;
}

void keepBest(Population& p) {
  p.order.clear();
  for (int m = 0; m < p.members; ++m) p.order.push_back(m);
  for (int c = 0; c < p.children; ++c) p.order.push_back(p.size + c);
  // Smaller is better. Stability lets a member win a tie against a child.
  std::stable_sort(p.order.begin(), p.order.end(),
                   [&](int x, int y) { return p.figures[x].value < p.figures[y].value; });
  const int kept = std::min<int>(p.size, static_cast<int>(p.order.size()));
  const std::ptrdiff_t n = p.activityCount;
  // Survivors pass through scratch: with order 1, 0, copying slot 1 straight onto slot 0 would
  // destroy list 0.
  for (int k = 0; k < kept; ++k) {
    const std::span<const int> list = slotList(p, p.order[k]);
    std::copy(list.begin(), list.end(), p.kept.begin() + k * n);
    p.keptFigures[k] = p.figures[p.order[k]];
  }
  std::copy(p.kept.begin(), p.kept.begin() + kept * n, p.lists.begin());
  std::copy(p.keptFigures.begin(), p.keptFigures.begin() + kept, p.figures.begin());
  p.members = kept;
  p.children = 0;
}

ListFigures figuresOf(const Population& p, const CandidateKey& key) {
  for (int m = 0; m < p.members; ++m)
    if (p.figures[m].key == key) return p.figures[m];
  return {};
}

}  // namespace srcpsp
