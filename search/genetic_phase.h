#pragma once

#include "search/population.h"
#include "search/search_state.h"

namespace srcpsp {

// The genetic phase over priority lists without pairs, after the
// activity-list genetic algorithms for the deterministic problem:
//   first generation  the list rules' lists (list_rules.h), then lists drawn
//                     by regret-based biased sampling: each next activity
//                     among those whose predecessors are placed, with weight
//                     one more than its regret on the latest-finish rank
//   parents           two binary tournaments over the members
//   crossover         two-point: the mother's activities up to q1, the
//                     father's next ones in his order up to q2, the rest in
//                     the mother's order (precedence-feasible parents give a
//                     precedence-feasible child)
//   mutation          a list move (moves.h) with probability 1/2, and more
//                     while the child is a policy met before
//   survivors         the best P of members and children (keepBest)
// Under a simulated fitness, generation g > 0 is judged on a block of runs
// of its own (fitnessBlockKey, as many runs as the fitness's), the first on
// the fitness's own runs: every list's value is the mean, over the blocks
// it was judged on, of its difference to the reference (the first
// generation's best) on the same block, and the best eight members are
// judged again on every block, so that a list kept long is judged on many
// runs and no list is kept for the luck of one block. Those runs count as
// schedules, not evaluations.
// The state's fitness is resolved (resolveFitness) before; a candidate it
// evaluated then is the first member. A generation is one batch of up to P children. The phase ends
// where the state's room (to its share) ends, or where no new child can be made. Returns the
// reference's value on the fitness's own runs (0 under the exact fitness, where the values are the
// lists' own).
double geneticPhase(SearchState& state, Population& population);

}  // namespace srcpsp
