#pragma once

// Hand-made projects and policies for the tests and benchmarks of the start
// rule, the exact evaluation and the simulation. Header only: the
// benchmarks include it as well.

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "policy/drawn_policy.h"
#include "policy/priority_list.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/project_reader.h"
#include "tests/test_support.h"

namespace srcpsp::testing {

// One activity of a hand-made project; successors are 0-based.
struct ActivityRow {
  double duration = 0.0;
  std::vector<double> requirement;  // [0, K)
  std::vector<int> successors;
};

inline Project projectOf(std::vector<double> availability, const std::vector<ActivityRow>& rows) {
  Project p;
  p.activityCount = static_cast<int>(rows.size());
  p.resourceCount = static_cast<int>(availability.size());
  p.availability = std::move(availability);
  p.successorStart.push_back(0);
  for (const ActivityRow& row : rows) {
    p.duration.push_back(row.duration);
    p.requirement.insert(p.requirement.end(), row.requirement.begin(), row.requirement.end());
    p.successorCount.push_back(static_cast<int>(row.successors.size()));
    p.successorList.insert(p.successorList.end(), row.successors.begin(), row.successors.end());
    p.successorStart.push_back(static_cast<int>(p.successorList.size()));
  }
  return p;
}

// Policies for tests and benchmarks are the library's DrawnPolicy.
using BuiltPolicy = DrawnPolicy;

// A hand-made policy, with the source the simulation is to start from.
inline std::unique_ptr<DrawnPolicy> buildPolicy(Project project, std::vector<int> priorityList,
                                                std::vector<SsPair> ssPairs,
                                                RandomSource source = {}) {
  auto b = makePolicy(std::move(project), std::move(priorityList), std::move(ssPairs));
  b->source = source;
  return b;
}

// The policy the dialogue draws for project with these two answers, and the
// source as the simulation finds it.
inline std::unique_ptr<DrawnPolicy> drawPolicy(Project project, double switchingParameter,
                                               double pairParameter) {
  return srcpsp::drawPolicy(std::move(project), Answers{switchingParameter, pairParameter});
}

// The project in a file, or an empty project (activityCount 0) when it
// cannot be read.
inline Project readProjectFile(const std::string& path) {
  std::string text;
  if (loadProjectText(path, text) != FileLoad::loaded) return {};
  ProjectReading reading = readProject(text);
  return reading.error ? Project{} : std::move(reading.project);
}

// The bundled example J30_1.
inline Project exampleProject() {
  return readProjectFile(sourceDir() + "/examples/PROJECTS_J30/J30_1.RCP");
}

inline std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

}  // namespace srcpsp::testing
