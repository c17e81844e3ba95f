#include "simulation/law_samplers.h"

#include <algorithm>
#include <cmath>

#include "simulation/normal_ziggurat.h"

namespace srcpsp {
namespace {

// Marsaglia and Tsang for a shape of 1 or more, d = shape - 1/3 and
// c = 1/sqrt(9d): a try takes a normal and a uniform.
double gammaAboveOne(double d, double c, ActivityUniforms& u) {
  for (;;) {
    const double z = standardNormal(u);
    const double t = 1.0 + c * z;
    const double w = nextUniform(u);
    if (t <= 0.0) continue;
    const double v = t * t * t, x = z * z;
    if (w < 1.0 - 0.0331 * x * x) return d * v;
    if (std::log(w) < 0.5 * x + d * (1.0 - v + std::log(v))) return d * v;
  }
}

// Johnk (1964) for both shapes below 1, in logarithms so that no power
// underflows: X = U^(1/a), Y = V^(1/b), accepted where X + Y <= 1.
double johnkBeta(double a, double b, ActivityUniforms& u) {
  constexpr double ln2 = 0.6931471805599453;
  for (;;) {
    const double lx = std::log(nextUniform(u)) / a, ly = std::log(nextUniform(u)) / b;
    const double top = std::max(lx, ly);
    const double other = std::exp(std::min(lx, ly) - top);  // the smaller over the larger
    // X + Y = e^top (1 + other) <= 1
    if (top > 0.0 || (top > -ln2 && top + std::log1p(other) > 0.0)) continue;
    return lx >= ly ? 1.0 / (1.0 + other) : other / (1.0 + other);
  }
}

double power(double x, int k) {
  double result = x;
  for (int j = 1; j < k; ++j) result *= x;
  return result;
}

// u^(1/shape), by products and a square root where 2/shape is whole.
double inversePower(double u, double shape, int halves) {
  if (halves == 0) return std::exp(std::log(u) / shape);
  const double root = halves % 2 ? std::sqrt(u) : 1.0;
  return halves > 1 ? power(u, halves / 2) * root : root;
}

// The place of uniform v in strip j: uniform over a regular strip; in a
// power strip by inversion of the unbounded factor's integral.
double placeInStrip(const BetaTable& t, int j, double v) {
  const BetaStrip& s = t.strip[j];
  if (j == 0 && t.power) return s.width * inversePower(v, t.alpha, t.halves);
  return s.left + s.width * v;
}

// What a wedge's height is held against at x: the kernel over its peak in
// a regular strip, the bounded factor (1-x)^(beta-1) in the power strip.
double wedgeLimit(const BetaTable& t, int j, double x) {
  const double right = logRightFactor(t.beta, x);
  if (j == 0 && t.power) return std::exp(right);
  return std::exp(logLeftFactor(t.alpha, x) + right - t.logPeak);
}

// Johnk where 1/a and 1/b are whole: X = U^(1/a) and Y = V^(1/b) as
// products, which cannot underflow for powers up to 16 of the stream's
// uniforms (at least 2^-53).
double johnkByPowers(int powerA, int powerB, ActivityUniforms& u) {
  for (;;) {
    const double x = power(nextUniform(u), powerA), y = power(nextUniform(u), powerB);
    const double sum = x + y;
    if (sum <= 1.0) return x / sum;
  }
}

}  // namespace

std::uint64_t substreamWord(ActivityUniforms& u) {
  if (u.left == 0) {
    const auto w = philoxBlock(u.key, u.activity, static_cast<std::uint32_t>(u.run),
                               static_cast<std::uint32_t>(u.run >> 32), 2 + u.block++);
    u.pending[1] = std::uint64_t{w[0]} << 32 | w[1];
    u.pending[0] = std::uint64_t{w[2]} << 32 | w[3];
    u.left = 2;
  }
  return u.pending[--u.left];
}

double standardNormal(ActivityUniforms& u) {
  static const ZigguratTables& tables = zigguratTables();
  return zigguratNormal(tables, [&u] { return nextWord(u); });
}

double standardGamma(const LawParameters& p, int which, ActivityUniforms& u) {
  const double shape = which == 0 ? p.alpha : p.beta;
  const double g = gammaAboveOne(p.gammaD[which], p.gammaC[which], u);
  if (shape >= 1.0) return g;
  return g * inversePower(nextUniform(u), shape, p.gammaHalves[which]);
}

double standardBeta(const LawParameters& p, ActivityUniforms& u) {
  if (p.powerA > 0) return johnkByPowers(p.powerA, p.powerB, u);
  if (p.alpha < 1.0 && p.beta < 1.0) return johnkBeta(p.alpha, p.beta, u);
  const double x = standardGamma(p, 0, u), y = standardGamma(p, 1, u);
  return x / (x + y);
}

double tableBeta(const BetaTable& t, ActivityUniforms& u) {
  constexpr std::uint64_t keepBits = betaKeepOne - 1;
  for (;;) {
    const std::uint64_t w = nextWord(u);
    std::uint32_t c = static_cast<std::uint32_t>(w >> (64 - betaComponentBits));
    const AliasSlot& slot = t.alias[c];
    if ((w & keepBits) >= slot.keep) c = slot.other;
    const int j = static_cast<int>(c >> 1);
    const double x = placeInStrip(t, j, nextUniform(u));
    if ((c & 1) == 0) return x;
    const BetaStrip& s = t.strip[j];
    if (s.low + nextUniform(u) * (s.high - s.low) < wedgeLimit(t, j, x)) return x;
  }
}

double erlangSum(int phases, ActivityUniforms& u) {
  constexpr int perLogarithm = 8;  // a product of 8 uniforms stays above 2^-424
  double sum = 0.0;
  for (int k = 0; k < phases; k += perLogarithm) {
    double product = nextUniform(u);
    for (int j = k + 1; j < std::min(phases, k + perLogarithm); ++j) product *= nextUniform(u);
    sum -= std::log(product);
  }
  return sum;
}

}  // namespace srcpsp
