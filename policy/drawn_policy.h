#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "policy/class_rules.h"
#include "policy/policy_class.h"
#include "policy/policy_tables.h"
#include "policy/random_source.h"
#include "policy/ss_pairs.h"
#include "policy/start_tables.h"
#include "policy/stream_source.h"
#include "project/activity_set.h"
#include "project/duration_model.h"
#include "project/precedence.h"
#include "project/project.h"

namespace srcpsp {

// The two answers that shape a drawn policy.
struct Answers {
  double switching = 0.0;  // switching passes over the priority list
  double pairs = 0.0;      // acceptance of SS pair candidates
};

// A project's policy with every table the start rule reads. The start rule
// tables point into the members before them, so the object stays where it
// was built (made by drawPolicy or makePolicy, held by unique_ptr).
struct DrawnPolicy {
  Project project;
  ActivitySetTables sets;
  DurationModel durations;
  PrecedenceRelations relations;  // of ruledProject()
  std::vector<int> priorityList;  // [0, n): position -> activity
  std::vector<SsPair> ssPairs;    // in acceptance order
  PolicyClass policyClass = PolicyClass::ss;
  std::vector<PrecedenceArc> arcs;  // pp: the arcs added
  Project arcProject;               // pp with arcs: the project with them, which the rule reads
  PolicyTables policy;
  StartRuleTables tables;
  RandomSource source;  // as after the policy's draws
  // Drawn from this stream, which then gives the simulated durations too;
  // otherwise from source, which the simulation continues.
  std::optional<StreamKey> stream;
  int passes = 0;  // switching passes made
  // The switching passes would never have ended (drawPriorityList): no
  // pairs were drawn and the tables are not built.
  bool endless = false;

  // The project the start rule reads: the project, or for pp the one with the arcs.
  const Project& ruledProject() const { return arcs.empty() ? project : arcProject; }

  DrawnPolicy() = default;
  DrawnPolicy(const DrawnPolicy&) = delete;
  DrawnPolicy& operator=(const DrawnPolicy&) = delete;
};

// The dialogue's policy: the priority list and then the SS pairs drawn from
// source, which the policy keeps as it leaves it.
std::unique_ptr<DrawnPolicy> drawPolicy(Project project, const Answers& answers,
                                        RandomSource source = {});

// A policy of a batch beyond the dialogue's: its list and pairs drawn from
// the stream of key in the same order.
std::unique_ptr<DrawnPolicy> drawStreamPolicy(Project project, const Answers& answers,
                                              const StreamKey& key);

// The policy under other durations (project/duration_laws.h): the model
// replaces the exponential one, and the tables read it.
void useDurations(DrawnPolicy& drawn, DurationModel model);

// A given priority list and given pairs (the source is left at its start).
std::unique_ptr<DrawnPolicy> makePolicy(Project project, std::vector<int> priorityList,
                                        std::vector<SsPair> ssPairs);

// A given policy of any class (policy_class.h, class_rules.h): ab starts by
// the pairs along its list, pp reads the project with its arcs; project
// stays the one given, whose figures the rows report.
std::unique_ptr<DrawnPolicy> makeClassPolicy(Project project, PolicyClass policyClass,
                                             std::vector<int> priorityList,
                                             std::vector<SsPair> ssPairs,
                                             std::vector<PrecedenceArc> arcs);

}  // namespace srcpsp
