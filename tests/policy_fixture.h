#pragma once

// Projects with their policy built the way the session builds them, for the
// tests and benchmarks of the start rule, the exact evaluation and the
// simulation. Header only: the benchmarks include it as well.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "policy/policy_tables.h"
#include "policy/priority_list.h"
#include "policy/random_source.h"
#include "policy/ss_pairs.h"
#include "policy/start_tables.h"
#include "project/activity_set.h"
#include "project/precedence.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/project_reader.h"
#include "project/rates.h"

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

// A project and every table its StartRuleTables points into. Held by
// pointer, since the tables refer to the members.
struct BuiltPolicy {
  Project project;
  ActivitySetTables sets;
  std::vector<double> rate;
  PrecedenceRelations relations;
  std::vector<int> priorityList;
  std::vector<SsPair> ssPairs;
  PolicyTables policy;
  StartRuleTables tables;
  RandomSource source;  // as after the policy's draws
};

inline std::unique_ptr<BuiltPolicy> buildPolicy(Project project, std::vector<int> priorityList,
                                                std::vector<SsPair> ssPairs,
                                                RandomSource source = {}) {
  auto b = std::make_unique<BuiltPolicy>();
  b->project = std::move(project);
  b->sets = buildActivitySetTables(b->project.activityCount);
  b->rate = computeRates(b->project);
  b->relations = buildPrecedenceRelations(b->project, b->sets);
  b->priorityList = std::move(priorityList);
  b->ssPairs = std::move(ssPairs);
  b->policy = buildPolicyTables(b->project, b->sets, b->priorityList, b->ssPairs);
  b->tables = makeStartRuleTables(b->project, b->sets, b->rate, b->relations, b->policy);
  b->source = source;
  return b;
}

// The policy the session draws for project with these two answers, and the
// source as the simulation finds it.
inline std::unique_ptr<BuiltPolicy> drawPolicy(Project project, double switchingParameter,
                                               double pairParameter) {
  RandomSource source;
  const int n = project.activityCount;
  std::vector<int> list = drawPriorityList(n, switchingParameter, source).priorityList;
  const ActivitySetTables sets = buildActivitySetTables(n);
  const PrecedenceRelations relations = buildPrecedenceRelations(project, sets);
  std::vector<SsPair> pairs = drawSsPairs(project, sets, relations, list, pairParameter, source);
  return buildPolicy(std::move(project), std::move(list), std::move(pairs), source);
}

// The project in a file, or an empty project (activityCount 0) when it
// cannot be read.
inline Project readProjectFile(const std::string& path) {
  std::string text;
  if (loadProjectText(path, text) != FileLoad::loaded) return {};
  ProjectReading reading = readProject(text);
  return reading.error ? Project{} : std::move(reading.project);
}

}  // namespace srcpsp::testing
