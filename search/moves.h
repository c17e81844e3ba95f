#pragma once

#include "search/candidate.h"
#include "search/search_stream.h"

namespace srcpsp {

// The search's moves, each drawn from the stream:
//   nearestSwap  an activity moves past the nearest activity, ahead of or
//                behind it, whose order with it matters: one such order
//                changes
//   insertion    an activity moves past a randomly drawn activity whose
//                order with it matters: every such order in between changes
//   addPair      a pair the rules allow is added, kept in index order
//   removePair   a pair is dropped
//   addArc       pp: an arc between activities in resource conflict is
//                added, from the one of the two ahead in the list to the
//                one behind it, where the two are not linked yet
//                (class_rules.h)
//   removeArc    pp: an arc is dropped
// A list move that would put a pair's second member ahead of its first is
// not made, and an ab list is made precedence feasible again after a list
// move (feasibleList), so every move keeps the candidate within the class.
enum class MoveKind { nearestSwap, insertion, addPair, removePair, addArc, removeArc };

// Makes one move of the kind; false when none could be made (no activity
// to move, no pair to add or drop), the candidate then unchanged.
bool applyMove(const SearchSpace& space, Candidate& candidate, MoveKind kind, SearchStream& stream);

}  // namespace srcpsp
