#pragma once

#include <cstdint>

#include "policy/stream_source.h"
#include "project/beta_table.h"
#include "project/duration_model.h"

namespace srcpsp {

// The 64-bit words one activity of one run draws from. The first `leads`
// come from the run's shared words (leadWords); the others, which only a
// rejection sampler's later tries take, from the activity's own substream,
// counters {activity, run lo, run hi, 2 + block}, two words a block. So a
// law that takes a varying number of words moves no other draw.
struct ActivityUniforms {
  const std::uint64_t* lead = nullptr;
  int leads = 0;  // of lead, still to take
  StreamKey key;
  std::uint32_t activity = 0;
  std::uint64_t run = 0;
  std::uint32_t block = 0;  // the next block of the substream
  std::uint64_t pending[2] = {0, 0};
  int left = 0;  // of pending, taken from the back
};

inline ActivityUniforms activityUniforms(const StreamKey& key, long long run, int activity,
                                         const std::uint64_t* lead, int leads) {
  ActivityUniforms u;
  u.lead = lead;
  u.leads = leads;
  u.key = key;
  u.run = static_cast<std::uint64_t>(run);
  u.activity = static_cast<std::uint32_t>(activity);
  return u;
}

std::uint64_t substreamWord(ActivityUniforms& u);

inline std::uint64_t nextWord(ActivityUniforms& u) {
  if (u.leads == 0) return substreamWord(u);
  --u.leads;
  return *u.lead++;
}

// The uniform in (0, 1) of a word's top 52 bits and a half, so that neither
// end occurs and the logarithms stay finite.
inline double uniformOf(std::uint64_t word) {
  return (static_cast<double>(word >> 12) + 0.5) * 0x1p-52;
}

inline double nextUniform(ActivityUniforms& u) { return uniformOf(nextWord(u)); }

// The words of the first try of an activity's sampler, taken from the run's
// shared words: 1 for the uniform and the lognormal, K for erlang:K, 2 a
// gamma variate of shape 1 or more (3 below), 2 for a beta by its table or
// by Johnk's method, those of its two gamma variates otherwise.
inline int leadWords(const DurationModel& model, const LawParameters& p) {
  const auto gammaWords = [](double shape) { return shape < 1.0 ? 3 : 2; };
  switch (model.law) {
    case DurationLaw::uniform:
    case DurationLaw::lognormal:
      return 1;
    case DurationLaw::erlang:
      return model.phases;
    case DurationLaw::gamma:
      return gammaWords(p.alpha);
    case DurationLaw::beta:
      if (p.betaTable >= 0) return 2;
      if (p.powerA > 0 || (p.alpha < 1.0 && p.beta < 1.0)) return 2;
      return gammaWords(p.alpha) + gammaWords(p.beta);
    case DurationLaw::exponential:
      break;
  }
  return 0;
}

// The samplers, each a fixed algorithm over the words and the logarithm,
// the exponential and the square root (docs/durations.md):
//   standardNormal: the ziggurat of 128 layers (normal_ziggurat.h);
//   standardGamma: Marsaglia and Tsang (2000) with the activity's d and c
//     (LawParameters::gammaD, gammaC); below a shape of 1, G(shape + 1)
//     U^(1/shape), as products and a square root where 2/shape is whole;
//   tableBeta: the strips of the shape's table (project/beta_table.h): a
//     word picks a component by the alias table (its top 9 bits the
//     component, its low 55 the choice between it and its alias), a uniform
//     places x in the strip (a power strip by inversion), and an inner part
//     returns it; a wedge takes one more uniform for the height, and a try
//     that is refused starts again;
//   standardBeta: Johnk's method where both shapes are below 1, by whole
//     powers where 1/alpha and 1/beta are whole, else G_a / (G_a + G_b);
//   erlangSum(K): the sum of K standard exponentials, -ln of the product of
//     up to 8 uniforms at a time.
double standardNormal(ActivityUniforms& u);
double standardGamma(const LawParameters& p, int which, ActivityUniforms& u);
double tableBeta(const BetaTable& t, ActivityUniforms& u);
double standardBeta(const LawParameters& p, ActivityUniforms& u);
double erlangSum(int phases, ActivityUniforms& u);

}  // namespace srcpsp
