#pragma once

#include "search/search_state.h"

namespace srcpsp {

// Whether the class has a second part that can be searched on this
// project: ss with a pair the rules allow, pp with two activities in
// resource conflict (search_space.h). rb and ab have none.
bool secondPartOpen(const SearchSpace& space, PolicyClass policyClass);

// The class's second part of one list, SS pairs for ss, arcs for pp: a
// descent by pair moves alone (pairs added and dropped, 6 : 4; for pp arcs
// added and dropped, 6 : 4) from the given candidate: batches of neighbours of the
// current candidate, the best of a batch taken where it beats the current
// (a kick of two or more pair moves where no neighbour is new). Under a
// simulated fitness each batch and the current are judged on a block of
// runs of their own (fitnessBlockKey, from firstBlock on; four times the
// fitness's runs, as a pair changes a policy's mean less than a list's
// crossover), and the best of
// a batch replaces the current only where it beats it on one more block:
// no candidate is taken for the luck of one block. The other classes have
// no second part: the start is returned as it is. Ends where the state's
// room (to its share) ends or where kicks find nothing new. Under the exact
// fitness startValue is the start's value. Returns the last current.
Candidate pairPhase(SearchState& state, const Candidate& start, double startValue, int firstBlock);

}  // namespace srcpsp
