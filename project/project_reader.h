#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "project/project.h"

namespace srcpsp {

// Where a project file breaks the layout: its line (from 1) and what was
// expected there, for example
//   expected the duration of activity 3 (a number), found "x"
struct ReadError {
  int line = 0;
  std::string what;
};

struct ProjectReading {
  Project project;
  std::optional<ReadError> error;  // set: the project is not usable
};

// Counts beyond these are refused as absurd; far smaller projects already
// exceed the memory of the exact evaluation.
inline constexpr int maxActivities = 1000000;
inline constexpr int maxResources = 1000000;

// Reads the Patterson layout: n K, the K availabilities, then per activity its
// duration, K requirements, successor count and 1-based successors. Any
// whitespace separates tokens; tokens after the last activity are ignored.
// A successor named twice in one list is kept once, at its first place.
ProjectReading readProject(std::string_view text);

}  // namespace srcpsp
