#pragma once

#include <cassert>
#include <span>
#include <vector>

#include "search/candidate.h"

namespace srcpsp {

// What the genetic phase knows of one list: its key, and its fitness as the
// mean over the blocks of runs it was judged on of its difference to the
// reference's on the same block (a single block's value where there is one
// block, as under the exact fitness).
struct ListFigures {
  CandidateKey key;
  double value = 0.0;  // sum / blocks
  double sum = 0.0;
  int blocks = 0;
};

// The genetic phase's lists: `size` members and up to `size` children in
// slots side by side, each slot a list of n activities with its figures.
// Members occupy slots [0, members), children [size, size + children).
//
// Calling sequence: makePopulation (create, the memory taken once); fill
// with addMember until the first generation is in, then per generation
// addChild for each child evaluated, judgedAgain for members judged on a
// new block, and keepBest; resetPopulation empties it for another project
// of the same n and size.
struct Population {
  int size = 0;                          // the members kept, P
  int activityCount = 0;                 // n
  int members = 0;                       // [0, P]
  int children = 0;                      // [0, P]
  std::vector<int> lists;                // [0, 2P*n): slot s at [s*n, (s+1)*n)
  std::vector<ListFigures> figures;      // [0, 2P)
  std::vector<int> order;                // [0, 2P): keepBest's scratch
  std::vector<int> kept;                 // [0, P*n): keepBest's scratch
  std::vector<ListFigures> keptFigures;  // [0, P): keepBest's scratch
};

Population makePopulation(int size, int activityCount);

void resetPopulation(Population& population);

inline std::span<const int> slotList(const Population& p, int slot) {
  assert(slot >= 0 && slot < 2 * p.size);
  return {p.lists.data() + static_cast<std::size_t>(slot) * p.activityCount,
          static_cast<std::size_t>(p.activityCount)};
}

inline std::span<const int> memberList(const Population& p, int member) {
  assert(member >= 0 && member < p.members);
  return slotList(p, member);
}

inline const ListFigures& memberFigures(const Population& p, int member) {
  assert(member >= 0 && member < p.members);
  return p.figures[member];
}

// The member's slot filled with a list judged on one block; false where
// the population is full.
bool addMember(Population& population, std::span<const int> list, const CandidateKey& key,
               double difference);

// The next child's slot filled, the same way; false where the children are
// full.
bool addChild(Population& population, std::span<const int> list, const CandidateKey& key,
              double difference);

// The member judged on one more block.
void judgedAgain(Population& population, int member, double difference);

// The best `size` of members and children, by value and then by slot (so
// by age), become the members in that order; the children are gone.
void keepBest(Population& population);

// The figures of the member with this key; blocks 0 where none has it.
ListFigures figuresOf(const Population& population, const CandidateKey& key);

}  // namespace srcpsp
