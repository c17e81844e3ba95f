#pragma once

#include <cstdint>
#include <vector>

#include "project/beta_table.h"
#include "project/project.h"

namespace srcpsp {

// The law of the activities' durations, each with the file's duration d as
// its mean (duration_laws.h names them). An inner activity whose duration
// is not positive (zero, negative or not a number) finishes at the instant
// it starts under every law, as the start and the end activity do.
//   exponential  rate 1/d
//   uniform      on [low, low + width]
//   beta         low + width * Beta(alpha, beta)
//   erlang       the sum of `phases` exponentials of mean scale = d / phases
//   gamma        scale * Gamma(shape)
//   lognormal    exp(mu + sigma * Z), Z standard normal
enum class DurationLaw : std::uint8_t { exponential, uniform, beta, erlang, gamma, lognormal };

// An activity's parameters under the model's law (exponential: none).
struct LawParameters {
  double low = 0.0, width = 0.0;   // uniform, beta
  double alpha = 0.0, beta = 0.0;  // beta; gamma: alpha the shape
  double scale = 0.0;              // erlang, gamma
  double mu = 0.0, sigma = 0.0;    // lognormal
  // The samplers' constants (simulation/law_samplers.h): Marsaglia and
  // Tsang's d = s - 1/3 and c = 1/sqrt(9d) for a gamma variate of shape s
  // (gamma: [0]; beta: [0] of alpha, [1] of beta), of s + 1 where s is below
  // 1, and then 2/s where it is whole up to rounding (U^(1/s) as products
  // and a square root), else 0; for the beta, 1/alpha and 1/beta where both
  // are whole up to rounding (Johnk's method by products), else 0.
  double gammaD[2] = {0.0, 0.0}, gammaC[2] = {0.0, 0.0};
  int gammaHalves[2] = {0, 0};
  int powerA = 0, powerB = 0;
  int betaTable = -1;  // into DurationModel::betaTables, or -1: the samplers without a table
};

// The durations of a project: the law and its parameters per activity.
// Everything that evaluates a policy reads the durations through it: the
// chains their rates (where the law is Markovian), the simulation a run's
// durations (drawRunDurations, simulation/duration_draws.h).
struct DurationModel {
  DurationLaw law = DurationLaw::exponential;
  std::vector<double> rate;              // [0, n): 1/d, 0.0 where d is not positive
  std::vector<int> instant;              // the activities 1 to n-2 of duration 0, in index order
  std::vector<LawParameters> parameter;  // [0, n), but for the exponential
  std::vector<BetaTable> betaTables;     // the beta's distinct shapes, at most betaTableCap
  int phases = 1;                        // erlang
};

DurationModel exponentialDurations(const Project& project);

// The phases of every duration where the exact chain, the ample-resources
// bound and the optimum can take the law: 1 for the exponential, K for
// erlang:K (each phase exponential of rate K/d); 0 for any other law.
inline int chainPhases(const DurationModel& model) {
  if (model.law == DurationLaw::exponential) return 1;
  return model.law == DurationLaw::erlang ? model.phases : 0;
}

// The evaluators that compute from the rates of the activities in progress
// rather than from drawn durations; each asks chainTakes before it runs and
// reports the status not-markovian where its kind cannot take the law.
enum class ChainKind : std::uint8_t { merged, exact, pert, optimal };

// Whether a chain of that kind evaluates durations under the model's law:
// every activity in progress completes at its constant rate rate[i], or,
// for the exact chain, the bound and the optimum, each phase of an Erlang
// duration at K rate[i] (the states hold the phases, chainPhases). The
// merged chain's states hold no phases: the exponential alone, for good.
inline bool chainTakes(ChainKind kind, const DurationModel& model) {
  switch (kind) {
    case ChainKind::merged:
      return model.law == DurationLaw::exponential;
    case ChainKind::exact:
    case ChainKind::pert:
    case ChainKind::optimal:
      break;
  }
  return chainPhases(model) > 0;
}

}  // namespace srcpsp
