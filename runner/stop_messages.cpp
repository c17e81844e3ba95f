/*
 * Builds the wording of the stop messages from the figures a case leaves behind; nothing is
 * printed or stored here.
 */
#include "runner/stop_messages.h"

namespace srcpsp {

const char* const endlessPassesMessage =
    "The switching passes would never end: with this switching parameter the random draws "
    "repeat before one stops them; choose a smaller one.";

std::string stateOverflowMessage(int capacity) {
  return "Number of states (" + std::to_string(capacity) + ") exceeds maximum number of states (" +
         std::to_string(capacity) + ").";
}

// Runs are counted from 0 inside and from 1 in the message, so stalledRun 0 reads "run 1". The
// activity number is printed as it stands.
std::string cannotFinishMessage(const SimulationResult& simulation) {
  return "The policy cannot finish the project: in simulated run " +
         std::to_string(simulation.stalledRun + 1) + " nothing is in progress and activity " +
         std::to_string(simulation.blockedActivity) + " can never start.";
}

std::string notMarkovianMessage(const std::string& law) {
  return "The chain cannot take the durations " + law + " (not Markovian).";
}

// Adding 999999 before the division rounds up: 78,000,001 bytes give 79 MB, 79,000,000 also give
// 79, and 0 gives 0.
std::string megabytesText(std::uint64_t bytes) {
  return std::to_string((bytes + 999999) / 1000000) + " MB";
}

}  // namespace srcpsp
