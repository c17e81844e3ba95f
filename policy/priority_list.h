#pragma once

#include <ostream>
#include <vector>

#include "policy/random_source.h"

namespace srcpsp {

struct PriorityDrawing {
  std::vector<int> priorityList;  // [0, n): position -> activity; position 0 first
  int passes = 0;
  // The continuation draws came round to a source state seen before without
  // ending the passes: with this parameter they would go on for ever.
  bool endless = false;
};

// Switching passes over the identity order: each position switches on a
// draw of 16384 or more, with a partner drawn from a second draw; after every
// pass one draw decides whether another pass follows. Source: RandomSource
// (the dialogue's) or StreamSource (policy/stream_source.h).
template <class Source>
PriorityDrawing drawPriorityList(int activityCount, double switchingParameter, Source& source);

void printPriorityList(std::ostream& out, const std::vector<int>& priorityList);

}  // namespace srcpsp
