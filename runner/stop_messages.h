#pragma once

#include <string>

#include "simulation/simulation.h"

namespace srcpsp {

// The words for the ways a case stops, the dialogue's own: its session
// prints them, and the rows of the batch and the search carry the same.

// The policy's draw: the switching passes would repeat for ever.
extern const char* const endlessPassesMessage;

// The dialogue's store of the merged chain holds capacity states a level.
std::string stateOverflowMessage(int capacity);

// The simulation met a run in which nothing can start any more.
std::string cannotFinishMessage(const SimulationResult& simulation);

// A chain whose kind cannot take the durations under law (the law's text,
// as --durations names it).
std::string notMarkovianMessage(const std::string& law);

// Bytes as whole megabytes, rounded up: "79 MB".
std::string megabytesText(std::uint64_t bytes);

}  // namespace srcpsp
