#include "simulation/law_samplers.h"

#include <cmath>

namespace srcpsp {

double nextUniform(ActivityUniforms& u) {
  if (u.left == 0) {
    const auto w = philoxBlock(u.key, u.activity, static_cast<std::uint32_t>(u.run),
                               static_cast<std::uint32_t>(u.run >> 32), 2 + u.block++);
    const std::uint64_t first = (std::uint64_t{w[0]} << 32 | w[1]) >> 12;
    const std::uint64_t second = (std::uint64_t{w[2]} << 32 | w[3]) >> 12;
    u.pending[1] = (static_cast<double>(first) + 0.5) * 0x1p-52;
    u.pending[0] = (static_cast<double>(second) + 0.5) * 0x1p-52;
    u.left = 2;
  }
  return u.pending[--u.left];
}

double standardNormal(ActivityUniforms& u) {
  for (;;) {
    const double x = 2.0 * nextUniform(u) - 1.0, y = 2.0 * nextUniform(u) - 1.0;
    const double s = x * x + y * y;
    if (s < 1.0 && s > 0.0) return x * std::sqrt(-2.0 * std::log(s) / s);
  }
}

double standardGamma(double shape, ActivityUniforms& u) {
  if (shape < 1.0) {
    const double boosted = standardGamma(shape + 1.0, u);
    return boosted * std::exp(std::log(nextUniform(u)) / shape);
  }
  const double d = shape - 1.0 / 3.0, c = 1.0 / std::sqrt(9.0 * d);
  for (;;) {
    const double z = standardNormal(u);
    const double t = 1.0 + c * z;
    if (t <= 0.0) continue;
    const double v = t * t * t, x = z * z;
    const double w = nextUniform(u);
    if (w < 1.0 - 0.0331 * x * x) return d * v;
    if (std::log(w) < 0.5 * x + d * (1.0 - v + std::log(v))) return d * v;
  }
}

double standardBeta(double a, double b, ActivityUniforms& u) {
  const double x = standardGamma(a, u), y = standardGamma(b, u);
  return x / (x + y);
}

}  // namespace srcpsp
