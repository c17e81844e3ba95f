/*
 * Builds a policy on the heap in a fixed order: the project's own tables, then the priority list
 * with its pairs or arcs, drawn or given, and last the policy and start rule tables, which read
 * all of these. A drawn policy takes its list and its pairs from one source, so the order of the
 * two decides which draws each gets. Replacing the durations later needs no rebuild, only fresh
 * pointers in the start rule tables.
 */
#include "policy/drawn_policy.h"

#include "policy/priority_list.h"
#include "project/duration_model.h"

namespace srcpsp {
namespace {

// The project is moved into its final place before anything is derived from it, and the sets come
// before the relations, which are built with them.
std::unique_ptr<DrawnPolicy> withProjectTables(Project project) {
  auto drawn = std::make_unique<DrawnPolicy>();
  drawn->project = std::move(project);
  drawn->sets = buildActivitySetTables(drawn->project.activityCount);
  drawn->durations = exponentialDurations(drawn->project);
  drawn->relations = buildPrecedenceRelations(drawn->project, drawn->sets);
  return drawn;
}

// Needs the list, pairs, class, arcs and relations in place, since ruledProject() chooses by
// whether arcs is empty and rulePairs by the class.
void buildTables(DrawnPolicy& drawn) {
  const Project& ruled = drawn.ruledProject();
  drawn.policy = buildPolicyTables(ruled, drawn.sets, drawn.priorityList,
                                   rulePairs(drawn.policyClass, drawn.priorityList, drawn.ssPairs));
  drawn.tables =
      makeStartRuleTables(ruled, drawn.sets, drawn.durations, drawn.relations, drawn.policy);
}

// The priority list and then the SS pairs, both from source.
template <class Source>
std::unique_ptr<DrawnPolicy> drawFrom(Project project, const Answers& answers, Source& source) {
  std::unique_ptr<DrawnPolicy> drawn = withProjectTables(std::move(project));
  PriorityDrawing drawing =
      drawPriorityList(drawn->project.activityCount, answers.switching, source);
  drawn->priorityList = std::move(drawing.priorityList);
  drawn->passes = drawing.passes;
  drawn->endless = drawing.endless;
  // Leaving here means the pairs take no draws, so the source stays as the list's last draw left
  // it.
  if (drawn->endless) return drawn;
  drawn->ssPairs = drawSsPairs(drawn->project, drawn->sets, drawn->relations, drawn->priorityList,
                               answers.pairs, source);
  buildTables(*drawn);
  return drawn;
}

}  // namespace

std::unique_ptr<DrawnPolicy> drawPolicy(Project project, const Answers& answers,
                                        RandomSource source) {
  std::unique_ptr<DrawnPolicy> drawn = drawFrom(std::move(project), answers, source);
  // drawFrom advanced the local copy by reference, so storing it only now keeps the state after
  // the last draw.
  drawn->source = source;
  return drawn;
}

std::unique_ptr<DrawnPolicy> drawStreamPolicy(Project project, const Answers& answers,
                                              const StreamKey& key) {
  StreamSource source{key};
  std::unique_ptr<DrawnPolicy> drawn = drawFrom(std::move(project), answers, source);
  drawn->stream = key;
  return drawn;
}

void useDurations(DrawnPolicy& drawn, DurationModel model) {
  drawn.durations = std::move(model);
  drawn.tables.durations = &drawn.durations;
  // The move can bring in another rate buffer, so the raw pointer into the old one has to be taken
  // again.
  drawn.tables.rate = drawn.durations.rate.data();
}

std::unique_ptr<DrawnPolicy> makePolicy(Project project, std::vector<int> priorityList,
                                        std::vector<SsPair> ssPairs) {
  std::unique_ptr<DrawnPolicy> drawn = withProjectTables(std::move(project));
  drawn->priorityList = std::move(priorityList);
  drawn->ssPairs = std::move(ssPairs);
  buildTables(*drawn);
  return drawn;
}

std::unique_ptr<DrawnPolicy> makeClassPolicy(Project project, PolicyClass policyClass,
                                             std::vector<int> priorityList,
                                             std::vector<SsPair> ssPairs,
                                             std::vector<PrecedenceArc> arcs) {
  std::unique_ptr<DrawnPolicy> drawn = withProjectTables(std::move(project));
  drawn->policyClass = policyClass;
  drawn->priorityList = std::move(priorityList);
  drawn->ssPairs = std::move(ssPairs);
  drawn->arcs = std::move(arcs);
  if (!drawn->arcs.empty()) {
    drawn->arcProject = withArcs(drawn->project, drawn->arcs);
    // The relations built above know only the project's own links; they are replaced before
    // buildTables so that predecessor tests see the arcs too.
    drawn->relations = buildPrecedenceRelations(drawn->arcProject, drawn->sets);
  }
  buildTables(*drawn);
  return drawn;
}

}  // namespace srcpsp
