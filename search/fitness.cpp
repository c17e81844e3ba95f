/*
 * Gives each candidate one number to be minimised, with infinity for those that cannot be used.
 * fillTables turns the candidate into start-rule tables, which go either to the exact chain or to
 * the simulation. evaluateCandidates does this for a whole batch, with one plan and one set of
 * simulation buffers per worker.
 */
#include "search/fitness.h"

#include <algorithm>
#include <limits>

#include "policy/policy_tables.h"
#include "policy/start_tables.h"
#include "simulation/duration_source.h"

namespace srcpsp {
namespace {

constexpr double worst = std::numeric_limits<double>::infinity();

// The start-rule tables of a candidate, pointing into the space or, for
// arcs, into the project with them.
struct CandidateTables {
  // Filled only for a candidate with arcs; otherwise the rule uses the space's own project and
  // relations.
  Project arcProject;
  PrecedenceRelations arcRelations;
  PolicyTables policy;
  StartRuleTables rule;
};

// Fills t in place because t.rule may point at other members of t: a copy would still point into
// the old object, and t must outlive every use of its rule.
void fillTables(const SearchSpace& space, const Candidate& candidate, CandidateTables& t) {
  const bool arcs = !candidate.arcs.empty();
  if (arcs) {
    t.arcProject = withArcs(space.project, candidate.arcs);
    t.arcRelations = buildPrecedenceRelations(t.arcProject, space.sets);
  }
  const Project& ruled = arcs ? t.arcProject : space.project;
  const std::vector<int>& list = candidate.priorityList;
  t.policy = buildPolicyTables(ruled, space.sets, list,
                               rulePairs(candidate.policyClass, list, candidate.ssPairs));
  t.rule = makeStartRuleTables(ruled, space.sets, space.durations,
                               arcs ? t.arcRelations : space.relations, t.policy);
}

double simulatedValue(const StartRuleTables& rule, const FitnessSettings& settings,
                      SimulationPlan& plan, SimulationWorkspace& simulation) {
  prepareSimulation(plan, rule, settings.runsPerEvaluation);
  const SimulationResult r = simulate(plan, simulation, streamDurations(settings.durations),
                                      settings.runsPerEvaluation, nullptr);
  return r.stalled ? worst : r.meanMakespan;
}

}  // namespace

double exactFitness(const ExactChainResult& r) {
  // The stall probability must be exactly zero: a chain that stalls with probability 0.001 gets
  // infinity, however good its mean.
  const bool finishes =
      r.status == ChainStatus::ok && r.stallProbability == 0.0 && r.finishProbability > 0.0;
  return finishes ? r.meanMakespan : worst;
}

ExactChainResult candidateChain(const SearchSpace& space, const Candidate& candidate,
                                const ChainLimits& limits, WorkerPool* pool) {
  CandidateTables t;
  fillTables(space, candidate, t);
  return evaluateExactChain(t.rule, limits, pool);
}

double candidateValue(const SearchSpace& space, const FitnessSettings& settings,
                      const Candidate& candidate, SimulationPlan& plan,
                      SimulationWorkspace& simulation, WorkerPool* chainPool) {
  CandidateTables t;
  fillTables(space, candidate, t);
  return settings.kind == FitnessKind::exact
             ? exactFitness(evaluateExactChain(t.rule, settings.limits, chainPool))
             : simulatedValue(t.rule, settings, plan, simulation);
}

void evaluateCandidates(const SearchSpace& space, const FitnessSettings& settings,
                        const std::vector<Candidate>& candidates, std::vector<double>& values,
                        FitnessWorkspace& workspace, WorkerPool* pool) {
  // The caller may itself be a worker with an index beyond this pool's count: as worker 3 it needs
  // four slots even if the count is 1.
  const std::size_t workers = std::max<std::size_t>(workerCount(pool), currentWorker() + 1);
  // Grown before the parallel part, since a resize during it would move the slots under running
  // workers. Slots are never removed, so their buffers carry over between batches.
  if (workspace.plans.size() < workers) workspace.plans.resize(workers);
  if (workspace.simulations.size() < workers) workspace.simulations.resize(workers);
  values.assign(candidates.size(), worst);
  parallelFor(pool, static_cast<long long>(candidates.size()), [&](long long c, int worker) {
    // The value goes to the candidate's own index, so its place does not depend on which worker
    // took it.
    values[c] = candidateValue(space, settings, candidates[c], workspace.plans[worker],
                               workspace.simulations[worker], pool);
  });
}

}  // namespace srcpsp
