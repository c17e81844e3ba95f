#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "project/beta_table.h"
#include "project/duration_laws.h"
#include "simulation/law_samplers.h"
#include "tests/policy_fixture.h"

namespace srcpsp {
namespace {

// The regularized incomplete beta function I_x(a, b) by its continued
// fraction (modified Lentz), on the side of x where it converges quickly.
double continuedFraction(double a, double b, double x) {
  constexpr double tiny = 1e-300;
  double c = 1.0, d = 1.0 - (a + b) * x / (a + 1.0);
  d = 1.0 / (std::fabs(d) < tiny ? tiny : d);
  double h = d;
  for (int m = 1; m < 10000; ++m) {
    for (const double term : {m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m)),
                              -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))}) {
      d = 1.0 + term * d;
      d = 1.0 / (std::fabs(d) < tiny ? tiny : d);
      c = 1.0 + term / c;
      if (std::fabs(c) < tiny) c = tiny;
      h *= d * c;
    }
    if (std::fabs(d * c - 1.0) < 1e-15) break;
  }
  return h;
}

double betaCdf(double a, double b, double x) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1.0) / (a + b + 2.0)) return front * continuedFraction(a, b, x) / a;
  return 1.0 - front * continuedFraction(b, a, 1.0 - x) / b;
}

// The Kolmogorov-Smirnov distance of the sample from Beta(a, b).
double ksDistance(std::vector<double> sample, double a, double b) {
  std::sort(sample.begin(), sample.end());
  const double n = static_cast<double>(sample.size());
  double distance = 0.0;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    const double f = betaCdf(a, b, sample[i]);
    distance = std::max({distance, (i + 1) / n - f, f - i / n});
  }
  return distance;
}

// The beta of one activity of duration d under law, as the model draws
// it: by its table where it has one, else by the samplers without.
struct ModelBeta {
  DurationModel model;
  const LawParameters& p() const { return model.parameter[1]; }
  double draw(ActivityUniforms& u) const {
    return p().betaTable >= 0 ? tableBeta(model.betaTables[p().betaTable], u)
                              : standardBeta(p(), u);
  }
};

ModelBeta modelBeta(const char* law, double d) {
  std::vector<testing::ActivityRow> rows(3);
  rows[1].duration = d;
  std::string message;
  auto model =
      durationModelFor(testing::projectOf({}, rows), *parseDurationLaw(law, message), message);
  EXPECT_TRUE(model) << message;
  return ModelBeta{model ? std::move(*model) : DurationModel{}};
}

// b1 at d = 1, 2, 3, 10 and 100 (alpha = d/2 - 1/3, beta = 2 alpha) and b2
// (alpha 1/6 at every d), drawn from a substream as the model draws them,
// against the beta's distribution function: a distance above 1.95/sqrt(n),
// which a true sample passes with probability 0.001, shows a fault. From
// d = 2 on b1 has a table: with the power strip at 0 at d = 2, regular
// strips over [0, 1] at 3 and 10, end strips beyond the mean plus and minus
// ten standard deviations at 100; b1 at d = 1 and b2 take Johnk's method.
TEST(BetaTable, DrawsFollowTheBetaDistribution) {
  constexpr int draws = 200000;
  const StreamKey key = streamKey(7, "beta", 0.5, 0.5, 3);
  const struct {
    const char* law;
    double d;
  } cases[] = {{"b1", 1}, {"b1", 2}, {"b1", 3}, {"b1", 10}, {"b1", 100}, {"b2", 1}, {"b2", 10}};
  for (const auto& c : cases) {
    const ModelBeta beta = modelBeta(c.law, c.d);
    const double a = beta.p().alpha, b = beta.p().beta;
    EXPECT_EQ(beta.p().betaTable >= 0, std::string(c.law) == "b1" && c.d >= 2) << c.law << c.d;
    ActivityUniforms u = activityUniforms(key, static_cast<long long>(c.d), 1, nullptr, 0);
    std::vector<double> sample(draws);
    for (double& x : sample) {
      x = beta.draw(u);
      ASSERT_TRUE(x >= 0.0 && x <= 1.0) << c.law << " d " << c.d << ": " << x;
    }
    EXPECT_LT(ksDistance(sample, a, b), 1.95 / std::sqrt(draws)) << c.law << " d " << c.d;
  }
}

// The distribution function itself, against values of Beta(2, 3) and
// Beta(1/2, 1/2) in closed form, so that the distance above measures
// against the right law.
TEST(BetaTable, DistributionFunctionOfTheCheck) {
  for (const double x : {0.01, 0.2, 0.5, 0.9}) {
    const double beta23 = x * x * (6.0 - 8.0 * x + 3.0 * x * x);
    EXPECT_NEAR(betaCdf(2.0, 3.0, x), beta23, 1e-13) << x;
    EXPECT_NEAR(betaCdf(0.5, 0.5, x), 2.0 / M_PI * std::asin(std::sqrt(x)), 1e-13) << x;
  }
}

// A project of thousands of distinct durations under b1 keeps at most
// betaTableCap tables, shared by the activities of a shape; the others
// draw by the samplers without a table, within the support.
TEST(BetaTable, TablesPerShapeUpToTheCap) {
  const int inner = 3000;
  std::vector<testing::ActivityRow> rows(inner + 2);
  for (int i = 1; i <= inner; ++i) rows[i].duration = 1.0 + ((i - 1) % 1500) / 100.0;
  const Project project = testing::projectOf({}, rows);
  std::string message;
  const auto model = durationModelFor(project, *parseDurationLaw("b1", message), message);
  ASSERT_TRUE(model) << message;
  EXPECT_EQ(model->betaTables.size(), static_cast<std::size_t>(betaTableCap));
  const StreamKey key = streamKey(1, "cap", 0.5, 0.5, 1);
  for (int i = 1; i <= inner; ++i) {
    const LawParameters& p = model->parameter[i];
    const bool takes = betaTableTakes(p.alpha, p.beta);
    if (p.betaTable >= 0) {
      const BetaTable& t = model->betaTables[p.betaTable];
      EXPECT_TRUE(t.alpha == p.alpha && t.beta == p.beta) << i;
    }
    const int twin = i + 1500 <= inner ? i + 1500 : i - 1500;
    EXPECT_EQ(p.betaTable, model->parameter[twin].betaTable) << i;
    if (!takes) {
      EXPECT_EQ(p.betaTable, -1) << i;
    }
    ActivityUniforms u = activityUniforms(key, 0, i, nullptr, 0);
    const double x =
        p.betaTable >= 0 ? tableBeta(model->betaTables[p.betaTable], u) : standardBeta(p, u);
    EXPECT_TRUE(x >= 0.0 && x <= 1.0) << i;
  }
  int without = 0;
  for (int i = 1; i <= inner; ++i)
    without += model->parameter[i].betaTable < 0 &&
               betaTableTakes(model->parameter[i].alpha, model->parameter[i].beta);
  EXPECT_GT(without, 0);
}

}  // namespace
}  // namespace srcpsp
