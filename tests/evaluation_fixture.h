#pragma once

// State stores and generations over hand-made policies, and the projects
// whose levels are as wide as the store allows.

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "evaluation/state_generation.h"
#include "evaluation/state_store.h"
#include "runner/case_runner.h"
#include "tests/policy_fixture.h"

namespace srcpsp::testing {

inline constexpr std::uint64_t ampleBudget = 1ull << 40;

// Activities in priority order 0, 1, ..., n-1.
inline std::vector<int> indexOrder(int activityCount) {
  std::vector<int> order(activityCount);
  std::iota(order.begin(), order.end(), 0);
  return order;
}

inline std::unique_ptr<BuiltPolicy> policyInIndexOrder(Project project) {
  const int n = project.activityCount;
  return buildPolicy(std::move(project), indexOrder(n), {});
}

inline std::unique_ptr<StateStore> storeFor(const BuiltPolicy& policy, int capacity) {
  auto store = std::make_unique<StateStore>();
  const Project& p = policy.project;
  EXPECT_EQ(createStateStore(*store, p.activityCount, p.resourceCount, policy.sets.blockCount,
                             capacity, ampleBudget),
            StoreCreation::created);
  return store;
}

struct GenerationRun {
  Generation generation;
  std::string progress;  // the marks written
};

inline GenerationRun generate(StateStore& store, const BuiltPolicy& policy,
                              StateLookup lookup = StateLookup::indexed) {
  std::ostringstream progress;
  GenerationRun run;
  run.generation = generateStates(store, policy.tables, &progress, lookup);
  run.progress = progress.str();
  return run;
}

// "[1][2]...[last]"
inline std::string marksUpTo(int last) {
  std::string marks;
  for (int k = 1; k <= last; ++k) marks.append("[").append(std::to_string(k)).append("]");
  return marks;
}

// Blocks that run side by side between the start and the end activity, each
// a sequence of layers given by their widths: every activity of a layer
// precedes every activity of the next. Durations 1, the end's 0, no
// resources, so that level k holds one state per set of k activities closed
// under predecessors.
inline Project layeredProject(const std::vector<std::vector<int>>& blocks) {
  std::vector<ActivityRow> rows(1);
  std::vector<int> lastLayer;
  for (const std::vector<int>& block : blocks) {
    std::vector<int> previous{0};
    for (const int width : block) {
      std::vector<int> layer;
      for (int w = 0; w < width; ++w) {
        layer.push_back(static_cast<int>(rows.size()));
        rows.push_back(ActivityRow{1.0, {}, {}});
      }
      for (const int p : previous)
        rows[p].successors.insert(rows[p].successors.end(), layer.begin(), layer.end());
      previous = layer;
    }
    lastLayer.insert(lastLayer.end(), previous.begin(), previous.end());
  }
  const int end = static_cast<int>(rows.size());
  for (const int p : lastLayer) rows[p].successors.push_back(end);
  rows.push_back(ActivityRow{0.0, {}, {}});
  return projectOf({}, rows);
}

// 35 activities whose widest level holds exactly 99999 states, about 1.08
// million states in all: two single activities, chains of 4, 5, 5 and 7, a
// layer of 2 before a layer of 3, and a layer of 4 before one activity.
inline std::vector<std::vector<int>> widestLevel99999() {
  return {{1},    {1},   {1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1},
          {2, 3}, {4, 1}};
}

// The project in the layout of a project file.
inline std::string projectFileText(const Project& p) {
  std::ostringstream text;
  text << p.activityCount << " " << p.resourceCount << "\n";
  for (const double a : p.availability) text << a << " ";
  text << "\n\n";
  for (int i = 0; i < p.activityCount; ++i) {
    text << p.duration[i];
    for (int k = 0; k < p.resourceCount; ++k) text << " " << requirementRow(p, i)[k];
    text << " " << p.successorCount[i];
    for (const int s : successorsOf(p, i)) text << " " << s + 1;
    text << "\n";
  }
  return text.str();
}

}  // namespace srcpsp::testing
