#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/chain_limits.h"
#include "project/duration_laws.h"

namespace srcpsp {

// What the command line of srcpsp-chain asks for: the exact chain of the
// dialogue's policy (policy 0) of every file at every answer pair, and the
// ample-resources bound of every file.
struct ChainCommand {
  bool help = false;
  bool version = false;
  bool merged = false, exact = true, pert = false, optimal = false;
  std::vector<double> switching{0.5}, pairs{0.5};
  ChosenLaw durations;       // --durations
  std::uint64_t memory = 0;  // for all ranks together; 0: the default
  long long maxStates = mostChainStates;
  int threads = 1;            // per rank
  std::string spill;          // --spill: each rank's share of the level being expanded on disk
  std::string optimalPolicy;  // --optimal-policy: the folder of the decision tables
  std::vector<std::string> files;
  std::string error;  // set: not a command; names the option or value
};

// Each rank parses its own command line: --spill checks the folder as the
// rank sees it.
ChainCommand parseChainCommand(const std::vector<std::string_view>& arguments);

std::string chainUsage();

}  // namespace srcpsp
