#include "project/beta_table.h"

#include <algorithm>
#include <cmath>

namespace srcpsp {
namespace {

constexpr double margin = 1e-9;          // the squeeze and envelope's relative widening
constexpr double powerWidth = 1.0 / 16;  // of a power strip
constexpr double tailWidths = 10.0;      // standard deviations each side of the mean in strips

double logKernel(double alpha, double beta, double x) {
  return logLeftFactor(alpha, x) + logRightFactor(beta, x);
}

int wholeHalves(double shape) {
  const double halves = std::nearbyint(2.0 / shape);
  const bool whole = halves >= 1.0 && halves <= 32.0 && std::fabs(2.0 / shape - halves) <= 1e-12;
  return whole ? static_cast<int>(halves) : 0;
}

// The strips' ends: below an alpha of 1 the power strip of powerWidth and
// equal strips after it; else equal strips over the mean plus and minus
// tailWidths standard deviations and, beyond them, one strip to each end
// that is not reached.
std::vector<double> stripEnds(const BetaTable& t) {
  const double a = t.alpha, b = t.beta;
  double from = powerWidth, to = 1.0;
  if (!t.power) {
    const double mean = a / (a + b), sd = std::sqrt(mean * (1.0 - mean) / (a + b + 1.0));
    from = std::max(0.0, mean - tailWidths * sd);
    to = std::min(1.0, mean + tailWidths * sd);
  }
  std::vector<double> ends;  // [0, betaStrips]
  ends.push_back(0.0);
  const bool lowEnd = from > 0.0, highEnd = to < 1.0;
  const int inner = betaStrips - lowEnd - highEnd;
  for (int j = 0; j < inner; ++j) ends.push_back(from + (to - from) * j / inner);
  if (!lowEnd) ends.erase(ends.begin());
  ends.push_back(to);
  if (highEnd) ends.push_back(1.0);
  return ends;
}

// The least and greatest of g over a regular strip: at its ends or at the
// kernel's one turning point (alpha-1)/(alpha+beta-2) where it lies inside.
void regularBounds(const BetaTable& t, BetaStrip& s) {
  const auto g = [&t](double x) { return std::exp(logKernel(t.alpha, t.beta, x) - t.logPeak); };
  double low = std::min(g(s.left), g(s.left + s.width));
  double high = std::max(g(s.left), g(s.left + s.width));
  const double turn = (t.alpha - 1.0) / (t.alpha + t.beta - 2.0);
  if (t.alpha + t.beta != 2.0 && turn > s.left && turn < s.left + s.width) {
    low = std::min(low, g(turn));
    high = std::max(high, g(turn));
  }
  s.low = low * (1.0 - margin);
  s.high = high * (1.0 + margin);
}

// The power strip's bounded factor (1-x)^(beta-1) on [0, t] is monotone:
// its bounds are at the strip's ends.
void powerBounds(double beta, double t, BetaStrip& s) {
  const double atEnd = std::pow(1.0 - t, beta - 1.0);
  s.low = std::min(1.0, atEnd) * (1.0 - margin);
  s.high = std::max(1.0, atEnd) * (1.0 + margin);
}

// The masses of the components: inner 2j, wedge 2j + 1; a power strip's
// measure is the integral of the unbounded factor, t^alpha / alpha.
std::vector<double> componentMasses(const BetaTable& t) {
  std::vector<double> mass(2 * betaStrips);
  for (int j = 0; j < betaStrips; ++j) {
    const BetaStrip& s = t.strip[j];
    double measure = s.width;
    if (j == 0 && t.power) measure = std::pow(s.width, t.alpha) / t.alpha;
    mass[2 * j] = s.low * measure;
    mass[2 * j + 1] = (s.high - s.low) * measure;
  }
  return mass;
}

// Vose's alias method over the masses.
std::vector<AliasSlot> aliasOf(const std::vector<double>& mass) {
  const int count = static_cast<int>(mass.size());
  double total = 0.0;
  for (const double m : mass) total += m;
  std::vector<double> scaled(count);
  std::vector<int> small, large;
  for (int c = 0; c < count; ++c) {
    scaled[c] = mass[c] * count / total;
    (scaled[c] < 1.0 ? small : large).push_back(c);
  }
  std::vector<AliasSlot> alias(count);
  for (int c = 0; c < count; ++c) alias[c] = AliasSlot{betaKeepOne, static_cast<std::uint32_t>(c)};
  while (!small.empty() && !large.empty()) {
    const int s = small.back(), l = large.back();
    small.pop_back();
    alias[s].keep = static_cast<std::uint64_t>(std::ldexp(scaled[s], 64 - betaComponentBits));
    alias[s].other = static_cast<std::uint32_t>(l);
    scaled[l] -= 1.0 - scaled[s];
    if (scaled[l] < 1.0) {
      large.pop_back();
      small.push_back(l);
    }
  }
  return alias;  // what is left in either list keeps itself, its scaled mass 1 up to rounding
}

}  // namespace

BetaTable buildBetaTable(double alpha, double beta) {
  BetaTable t;
  t.alpha = alpha;
  t.beta = beta;
  t.power = alpha < 1.0;
  t.halves = wholeHalves(alpha);
  if (alpha >= 1.0 && alpha + beta > 2.0)
    t.logPeak = logKernel(alpha, beta, (alpha - 1.0) / (alpha + beta - 2.0));
  const std::vector<double> ends = stripEnds(t);
  t.strip.resize(betaStrips);
  for (int j = 0; j < betaStrips; ++j) {
    BetaStrip& s = t.strip[j];
    s.left = ends[j];
    s.width = ends[j + 1] - ends[j];
    if (j == 0 && t.power)
      powerBounds(beta, s.width, s);
    else
      regularBounds(t, s);
  }
  t.alias = aliasOf(componentMasses(t));
  return t;
}

}  // namespace srcpsp
