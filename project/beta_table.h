#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace srcpsp {

// The table of an exact rejection sampler for Beta(alpha, beta) on [0, 1]
// (the sampling: tableBeta, simulation/law_samplers.h). The kernel
// g(x) = x^(alpha-1) (1-x)^(beta-1) / peak is cut into betaStrips strips.
// A regular strip has g between low and high (its least and greatest values,
// at its ends or at the mode, widened by a relative 1e-9 so that rounding
// cannot make the squeeze pass the kernel or the envelope fall below it).
// Where alpha is below 1, the power strip [0, 1/16] has the unbounded factor
// x^(alpha-1) sampled by inversion and (1-x)^(beta-1) between low and high.
// Each strip gives two
// components: its inner part (low times the strip's measure), always
// accepted, and its wedge (high - low times it), accepted where
// low + v (high - low) is below the other factor at x. An alias table of
// the 2 betaStrips components picks one from a word's top bits.
//
// Calling sequence: buildBetaTable once per shape; then read only, by any
// number of threads.
inline constexpr int betaStripBits = 8;
inline constexpr int betaStrips = 1 << betaStripBits;  // 256
inline constexpr int betaComponentBits = betaStripBits + 1;
inline constexpr std::uint64_t betaKeepOne = std::uint64_t{1} << (64 - betaComponentBits);

struct BetaStrip {
  double left = 0.0, width = 0.0;
  double low = 0.0;   // the squeeze
  double high = 0.0;  // the envelope
};

// Component c stays c where the word's low 55 bits are below keep, else it
// is other.
struct AliasSlot {
  std::uint64_t keep = 0;  // [0, betaKeepOne]
  std::uint32_t other = 0;
};

struct BetaTable {
  double alpha = 0.0, beta = 0.0;
  double logPeak = 0.0;  // ln of the kernel at its mode where alpha is 1 or more, else 0
  // 2/alpha where whole up to rounding and at most 32, for the inversion by
  // products and a square root; else 0 (by exp and ln).
  int halves = 0;
  bool power = false;            // strip 0 a power strip: alpha below 1
  std::vector<BetaStrip> strip;  // [0, betaStrips)
  std::vector<AliasSlot> alias;  // [0, 2 betaStrips): 2j inner of strip j, 2j + 1 wedge
};

// The logarithms of the kernel's two factors x^(alpha-1) and (1-x)^(beta-1),
// a shape of 1 adding nothing; the table and the sampler take the same ones.
inline double logLeftFactor(double alpha, double x) {
  return alpha == 1.0 ? 0.0 : (alpha - 1.0) * std::log(x);
}
inline double logRightFactor(double beta, double x) {
  return beta == 1.0 ? 0.0 : (beta - 1.0) * std::log1p(-x);
}

// For alpha above 0 and beta of 1 or more (betaTableTakes).
BetaTable buildBetaTable(double alpha, double beta);

// The most tables a model holds (16 kB each); the activities of further
// shapes keep the samplers without a table.
inline constexpr int betaTableCap = 64;

// Whether the table serves that shape: alpha from 1/2 to 10^6 and beta of
// 1 or more (b1 from d = 5/3 to 2 10^6). Where both shapes are below 1 (b2,
// and b1 below d = 5/3) Johnk's method measured faster than a table with
// power strips at both ends; above 10^6 the kernel's logarithms lose the
// precision that the squeeze's margin allows for.
inline bool betaTableTakes(double alpha, double beta) {
  return alpha >= 0.5 && alpha <= 1e6 && beta >= 1.0 && beta <= 1e7;
}

}  // namespace srcpsp
