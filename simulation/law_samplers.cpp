#include "simulation/law_samplers.h"

#include <algorithm>
#include <cmath>

namespace srcpsp {
namespace {

// Wichura's AS 241 (PPND16): the standard normal quantile to about 1e-16,
// rational functions of q = p - 1/2 in the centre and of sqrt(-ln r),
// r = min(p, 1 - p), in the tails.
constexpr double centreTop[] = {3.3871328727963666080e0,  1.3314166789178437745e+2,
                                1.9715909503065514427e+3, 1.3731693765509461125e+4,
                                4.5921953931549871457e+4, 6.7265770927008700853e+4,
                                3.3430575583588128105e+4, 2.5090809287301226727e+3};
constexpr double centreBottom[] = {1.0,
                                   4.2313330701600911252e+1,
                                   6.8718700749205790830e+2,
                                   5.3941960214247511077e+3,
                                   2.1213794301586595867e+4,
                                   3.9307895800092710610e+4,
                                   2.8729085735721942674e+4,
                                   5.2264952788528545610e+3};
constexpr double nearTop[] = {1.42343711074968357734e0,  4.63033784615654529590e0,
                              5.76949722146069140550e0,  3.64784832476320460504e0,
                              1.27045825245236838258e0,  2.41780725177450611770e-1,
                              2.27238449892691845833e-2, 7.74545014278341407640e-4};
constexpr double nearBottom[] = {1.0,
                                 2.05319162663775882187e0,
                                 1.67638483018380384940e0,
                                 6.89767334985100004550e-1,
                                 1.48103976427480074590e-1,
                                 1.51986665636164571966e-2,
                                 5.47593808499534494600e-4,
                                 1.05075007164441684324e-9};
constexpr double farTop[] = {6.65790464350110377720e0,  5.46378491116411436990e0,
                             1.78482653991729133580e0,  2.96560571828504891230e-1,
                             2.65321895265761230930e-2, 1.24266094738807843860e-3,
                             2.71155556874348757815e-5, 2.01033439929228813265e-7};
constexpr double farBottom[] = {1.0,
                                5.99832206555887937690e-1,
                                1.36929880922735805310e-1,
                                1.48753612908506148525e-2,
                                7.86869131145613259100e-4,
                                1.84631831751005468180e-5,
                                1.42151175831644588870e-7,
                                2.04426310338993978564e-15};

// The polynomial of degree 7 with these coefficients, lowest first, at x.
double polynomial(const double (&c)[8], double x) {
  double sum = c[7];
  for (int k = 6; k >= 0; --k) sum = sum * x + c[k];
  return sum;
}

double ratio(const double (&top)[8], const double (&bottom)[8], double x) {
  return polynomial(top, x) / polynomial(bottom, x);
}

// Marsaglia and Tsang for a shape of 1 or more: d = shape - 1/3.
double gammaAboveOne(double d, ActivityUniforms& u) {
  const double c = 1.0 / std::sqrt(9.0 * d);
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

// Cheng's BB (1978) for both shapes above 1: a logistic proposal, one
// exponential and one logarithm a try, squeezed.
double chengBeta(double a0, double b0, ActivityUniforms& u) {
  const double a = std::min(a0, b0), b = std::max(a0, b0), alpha = a + b;
  const double beta = std::sqrt((alpha - 2.0) / (2.0 * a * b - alpha)), gamma = a + 1.0 / beta;
  for (;;) {
    const double u1 = nextUniform(u), u2 = nextUniform(u);
    const double v = beta * std::log(u1 / (1.0 - u1)), w = a * std::exp(v);
    const double z = u1 * u1 * u2, r = gamma * v - 1.3862943611198906, s = a + r - w;
    if (s + 2.6094379124341003 < 5.0 * z) {
      const double t = std::log(z);
      if (s < t && r + alpha * std::log(alpha / (b + w)) < t) continue;
    }
    return a == a0 ? w / (b + w) : b / (b + w);
  }
}

}  // namespace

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

double normalQuantile(double p) {
  const double q = p - 0.5;
  if (std::fabs(q) <= 0.425) return q * ratio(centreTop, centreBottom, 0.180625 - q * q);
  const double r = std::sqrt(-std::log(q < 0.0 ? p : 1.0 - p));
  const double z =
      r <= 5.0 ? ratio(nearTop, nearBottom, r - 1.6) : ratio(farTop, farBottom, r - 5.0);
  return q < 0.0 ? -z : z;
}

double standardNormal(ActivityUniforms& u) { return normalQuantile(nextUniform(u)); }

double standardGamma(double shape, ActivityUniforms& u) {
  if (shape >= 1.0) return gammaAboveOne(shape - 1.0 / 3.0, u);
  const double boosted = gammaAboveOne(shape + 2.0 / 3.0, u);
  return boosted * std::exp(std::log(nextUniform(u)) / shape);
}

double standardBeta(double a, double b, ActivityUniforms& u) {
  if (a < 1.0 && b < 1.0) return johnkBeta(a, b, u);
  if (a > 1.0 && b > 1.0) return chengBeta(a, b, u);
  const double x = standardGamma(a, u), y = standardGamma(b, u);
  return x / (x + y);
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
