#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace srcpsp {

// The ziggurat of Marsaglia and Tsang (2000) for the standard normal, in
// Doornik's form (2005): 128 layers of equal area under exp(-x^2/2), the
// lowest a rectangle with the tail beyond r. A word gives the layer (bits 0
// to 6), the sign (bit 7) and a uniform (bits 12 to 63); the point is taken
// where it falls inside the layer's rectangle under the curve (about 99 in
// 100); else the wedge and the tail take further words. Exact: a rejection
// method, whatever the words.
struct ZigguratTables {
  static constexpr int layers = 128;
  double x[layers + 1];  // [0, layers]: the layers' right ends, x[0] the base's width, x[1] = r
  double inner[layers];  // [0, layers): x[i + 1] / x[i], under which a point is inside
};

// Built once, at first use, from the logarithm, the exponential and erfc:
// r by bisection so that the top layer closes at 0.
const ZigguratTables& zigguratTables();

inline double uniformOfWord(std::uint64_t w) {
  return (static_cast<double>(w >> 12) + 0.5) * 0x1p-52;
}

// Beyond r, exactly (Marsaglia 1964): r + a, a exponential of rate r,
// accepted with probability exp(-a^2/2); tried until accepted.
template <class NextWord>
double zigguratTail(double r, NextWord& next) {
  for (;;) {
    const double a = -std::log(uniformOfWord(next())) / r;
    const double b = -std::log(uniformOfWord(next()));
    if (2.0 * b >= a * a) return r + a;
  }
}

// One standard normal from the words next() gives: a point outside the
// layer's inner rectangle is kept where it lies under the curve, else the
// draw starts again.
template <class NextWord>
double zigguratNormal(const ZigguratTables& t, NextWord&& next) {
  for (;;) {
    const std::uint64_t w = next();
    const int layer = static_cast<int>(w & 0x7F);
    const double u = uniformOfWord(w);
    const double x = u * t.x[layer];
    const std::uint64_t sign = (w & 0x80) << 56;  // bit 7 as the sign bit, without a branch
    const auto withSign = [sign](double y) {
      return std::bit_cast<double>(std::bit_cast<std::uint64_t>(y) ^ sign);
    };
    if (u < t.inner[layer]) return withSign(x);
    if (layer == 0) return withSign(zigguratTail(t.x[1], next));
    const double outer = std::exp(-0.5 * (t.x[layer] * t.x[layer] - x * x));
    const double upper = std::exp(-0.5 * (t.x[layer + 1] * t.x[layer + 1] - x * x));
    if (upper + uniformOfWord(next()) * (outer - upper) < 1.0) return withSign(x);
  }
}

}  // namespace srcpsp
