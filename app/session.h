#pragma once

#include <cstdint>
#include <string>

#include "app/console.h"
#include "runner/case_runner.h"

namespace srcpsp {

struct SessionSettings {
  std::string dataRoot = ".";      // holds PROJECTS_J30 and PROJECTS_J120
  std::uint64_t memoryBudget = 0;  // bytes the state store may take
  int workers = 1;                 // simulation threads
  int stateCapacity = dialogueMaxStates;
  long long simulationRuns = dialogueSimulationRuns;
};

// The machine's physical memory, and all its hardware threads.
SessionSettings defaultSessionSettings();

// The path of a project file relative to the data root, or empty when the
// number's decimal text would not fit nine characters.
std::string projectFilePath(int datasetChoice, int projectNumber);

// One whole run: the dialogue, the policy, the exact evaluation, the
// simulation and the final prompt. Returns the exit status.
int runSession(Console& console, const SessionSettings& settings);

}  // namespace srcpsp
