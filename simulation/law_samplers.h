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
//   standardNormal: Marsaglia's polar method;
//   standardGamma(shape): Marsaglia and Tsang (2000), with U^(1/shape) for a
//     shape below 1;
//   standardBeta(a, b): G_a / (G_a + G_b).
double standardNormal(ActivityUniforms& u);
double standardGamma(double shape, ActivityUniforms& u);
double standardBeta(double a, double b, ActivityUniforms& u);

}  // namespace srcpsp
