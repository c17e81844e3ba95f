#include "simulation/normal_ziggurat.h"

#include <cmath>
#include <numbers>

namespace srcpsp {
namespace {

constexpr int layers = ZigguratTables::layers;

double density(double x) { return std::exp(-0.5 * x * x); }

// The layers for a base at r: each of area v, the base's rectangle plus the
// tail beyond r. Returns how far the top layer misses closing at 0 (above
// 0: the layers would reach the top before the last, not-a-number there).
double buildLayers(double r, ZigguratTables& t) {
  const double v =
      r * density(r) + std::sqrt(std::numbers::pi / 2.0) * std::erfc(r / std::sqrt(2.0));
  t.x[0] = v / density(r);
  t.x[1] = r;
  for (int i = 2; i < layers; ++i)
    t.x[i] = std::sqrt(-2.0 * std::log(v / t.x[i - 1] + density(t.x[i - 1])));
  t.x[layers] = 0.0;
  const double miss = v / t.x[layers - 1] + density(t.x[layers - 1]) - 1.0;
  return std::isnan(miss) ? 1.0 : miss;
}

ZigguratTables closedTables() {
  ZigguratTables t{};
  double low = 3.0, high = 4.0;  // the miss is above 0 at 3 and below at 4
  for (int step = 0; step < 200 && low < high; ++step) {
    const double mid = 0.5 * (low + high);
    if (mid == low || mid == high) break;
    (buildLayers(mid, t) > 0.0 ? low : high) = mid;
  }
  buildLayers(high, t);
  for (int i = 0; i < layers; ++i) t.inner[i] = t.x[i + 1] / t.x[i];
  return t;
}

}  // namespace

const ZigguratTables& zigguratTables() {
  static const ZigguratTables tables = closedTables();
  return tables;
}

}  // namespace srcpsp
