#pragma once

#include <cstdint>

#include "policy/stream_source.h"

namespace srcpsp {

// The uniforms of one activity in one run: its own substream of the row's
// stream, counters {activity, run lo, run hi, 2 + block}, two 53-bit
// uniforms in (0, 1) a block. A law that takes several uniforms for a draw,
// or a varying number of them, moves no other draw.
struct ActivityUniforms {
  StreamKey key;
  std::uint32_t activity = 0;
  std::uint64_t run = 0;
  std::uint32_t block = 0;  // the next block
  double pending[2] = {0.0, 0.0};
  int left = 0;  // of pending, taken from the back
};

inline ActivityUniforms activityUniforms(const StreamKey& key, long long run, int activity) {
  ActivityUniforms u;
  u.key = key;
  u.run = static_cast<std::uint64_t>(run);
  u.activity = static_cast<std::uint32_t>(activity);
  return u;
}

// The next uniform, in (0, 1): 52 bits and a half, so that neither end
// occurs and the logarithms stay finite.
double nextUniform(ActivityUniforms& u);

// The samplers, each a fixed algorithm over nextUniform and the logarithm,
// the exponential and the square root (docs/durations.md):
//   normalQuantile(p): Wichura's AS 241, the standard normal quantile;
//   standardNormal: the quantile of one uniform;
//   standardGamma(shape): Marsaglia and Tsang (2000) for a shape of 1 or
//     more; below, G(shape + 1) U^(1/shape);
//   standardBeta(a, b): Johnk's method where both shapes are below 1, else
//     G_a / (G_a + G_b);
//   erlangSum(K): the sum of K standard exponentials, -ln of the product of
//     up to 8 uniforms at a time.
double normalQuantile(double p);
double standardNormal(ActivityUniforms& u);
double standardGamma(double shape, ActivityUniforms& u);
double standardBeta(double a, double b, ActivityUniforms& u);
double erlangSum(int phases, ActivityUniforms& u);

}  // namespace srcpsp
