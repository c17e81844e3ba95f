/*
 * Turns the text of a duration law into a ChosenLaw, and that law with a project into a
 * DurationModel holding the constants its samplers need. Parsing settles the name and the range of
 * the parameter; whether the law can hold for a given duration is only known per activity, so
 * durationModelFor checks that as it fills the parameters. Each law is fitted so that its mean is
 * the activity's duration. Beta tables come last, since activities with the same shapes share one.
 */
#include "project/duration_laws.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "project/number_text.h"

namespace srcpsp {
namespace {

constexpr int largestPhases = 1000;

const char* expectedLaws =
    "expected u1, u2, exp, b1, b2, erlang:K, gamma:CV, lognormal:CV or uniform:CV";

// A finite number filling text, or nothing.
std::optional<double> numberIn(std::string_view text) {
  double value = 0.0;
  if (parseDecimalNumber(text, value) != NumberText::valid) return {};
  return value;
}

std::string shortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The parameter flag tells whether the name must be followed by a colon and a number, or must
// stand alone.
struct NamedLaw {
  const char* name;
  LawName law;
  bool parameter;
};

constexpr NamedLaw namedLaws[] = {
    {"u1", LawName::u1, false},          {"u2", LawName::u2, false},
    {"exp", LawName::exp, false},        {"b1", LawName::b1, false},
    {"b2", LawName::b2, false},          {"erlang", LawName::erlang, true},
    {"gamma", LawName::gamma, true},     {"lognormal", LawName::lognormal, true},
    {"uniform", LawName::uniform, true},
};

bool validParameter(const ChosenLaw& chosen, std::string& message) {
  if (chosen.name == LawName::erlang) {
    if (chosen.parameter >= 1 && chosen.parameter <= largestPhases &&
        chosen.parameter == std::trunc(chosen.parameter))
      return true;
    message = "duration law '" + chosen.text + "': K must be a whole number of phases from 1 to " +
              std::to_string(largestPhases);
    return false;
  }
  if (chosen.parameter > 0.0) return true;
  message = "duration law '" + chosen.text + "': CV must be a number above 0";
  return false;
}

// Beta on [d/2, 2d] with mean d: alpha / (alpha + beta) = 1/3, so beta = 2
// alpha, and the variance is d^2 / (2 (3 alpha + 1)).
LawParameters betaOf(double d, double variance) {
  LawParameters p;
  p.low = d / 2.0;
  p.width = 1.5 * d;
  // For d = 6 and variance 2, alpha = (36/4 - 1)/3 = 8/3 and beta = 16/3 on [3, 12]; the mean is 3
  // + 9/3 = 6.
  p.alpha = (d * d / (2.0 * variance) - 1.0) / 3.0;
  p.beta = 2.0 * p.alpha;
  return p;
}

LawParameters uniformAbout(double d, double halfWidth) {
  LawParameters p;
  p.low = d - halfWidth;
  p.width = 2.0 * halfWidth;
  return p;
}

DurationLaw lawOf(LawName name) {
  switch (name) {
    case LawName::u1:
    case LawName::u2:
    case LawName::uniform:
      return DurationLaw::uniform;
    case LawName::b1:
    case LawName::b2:
      return DurationLaw::beta;
    case LawName::erlang:
      return DurationLaw::erlang;
    case LawName::gamma:
      return DurationLaw::gamma;
    case LawName::lognormal:
      return DurationLaw::lognormal;
    case LawName::exp:
      break;
  }
  return DurationLaw::exponential;
}

// 1/shape where it is a whole number up to rounding, small enough that its
// power of a uniform of the stream cannot underflow; else 0.
int wholePower(double shape) {
  // A shape of 1/6 gives 6; a shape of 0.4 gives 2.5, which is not whole, and so 0.
  const double power = std::nearbyint(1.0 / shape);
  const bool whole = power >= 1.0 && power <= 16.0 && std::fabs(1.0 / shape - power) <= 1e-12;
  return whole ? static_cast<int>(power) : 0;
}

// Marsaglia and Tsang's constants for a gamma variate of that shape.
void gammaConstants(double shape, double& d, double& c, int& halves) {
  // The method needs a shape of at least 1, so a smaller one is raised by 1 and the variate must
  // then be scaled by a uniform to the power 1/shape. The count of halves is 2/shape, which also
  // covers half-integer powers: shape 2/3 gives 3, for a power of 1.5.
  d = (shape < 1.0 ? shape + 1.0 : shape) - 1.0 / 3.0;
  c = 1.0 / std::sqrt(9.0 * d);
  halves = shape < 1.0 ? wholePower(shape / 2.0) : 0;
}

LawParameters withSamplerConstants(LawParameters p, LawName name) {
  if (name == LawName::gamma) gammaConstants(p.alpha, p.gammaD[0], p.gammaC[0], p.gammaHalves[0]);
  if (name != LawName::b1 && name != LawName::b2) return p;
  gammaConstants(p.alpha, p.gammaD[0], p.gammaC[0], p.gammaHalves[0]);
  gammaConstants(p.beta, p.gammaD[1], p.gammaC[1], p.gammaHalves[1]);
  p.powerA = wholePower(p.alpha);
  p.powerB = p.powerA > 0 ? wholePower(p.beta) : 0;
  // The two powers are usable only as a pair, so both are set or both are 0.
  if (p.powerB == 0) p.powerA = 0;
  return p;
}

// The parameters of an activity of duration d > 0, or a message where the
// law cannot hold for it.
std::optional<LawParameters> parametersOf(const ChosenLaw& chosen, double d, std::string& why) {
  const double cv = chosen.parameter;
  LawParameters p;
  switch (chosen.name) {
    case LawName::u1:
      if (d < 1.0) return why = "its lower end d - sqrt(d) would be below 0", std::nullopt;
      return uniformAbout(d, std::sqrt(d));
    case LawName::u2:
      return uniformAbout(d, d);
    case LawName::uniform:
      // A uniform of half-width h has standard deviation h / sqrt(3), so the half-width is sqrt(3)
      // CV d, and the CV can reach about 0.577 before the lower end turns negative.
      if (std::sqrt(3.0) * cv > 1.0)
        return why = "its lower end d (1 - sqrt(3) CV) would be below 0", std::nullopt;
      return uniformAbout(d, std::sqrt(3.0) * cv * d);
    case LawName::b1:
      // With variance d/3, alpha is (3d/2 - 1)/3, which is positive only for d above 2/3.
      if (!(d > 2.0 / 3.0))
        return why = "a beta on [d/2, 2d] with variance d/3 needs d above 2/3", std::nullopt;
      return betaOf(d, d / 3.0);
    case LawName::b2:
      // Here d cancels: alpha is 1/6 and beta 1/3 up to rounding for each duration, both too small
      // for a beta table.
      return betaOf(d, d * d / 3.0);
    case LawName::erlang:
      // The mean of one phase; K phases add up to d, so d = 12 with K = 4 gives 3.
      p.scale = d / chosen.parameter;
      return p;
    case LawName::gamma:
      // The mean alpha * scale is d and the variance alpha * scale^2 is (CV d)^2; a CV of 0.5
      // gives alpha 4 and scale d/4.
      p.alpha = 1.0 / (cv * cv);
      p.scale = d * cv * cv;
      return p;
    case LawName::lognormal:
      p.sigma = std::sqrt(std::log1p(cv * cv));
      // A lognormal's mean is exp(mu + sigma^2/2), so taking off half of sigma^2 makes it d.
      p.mu = std::log(d) - p.sigma * p.sigma / 2.0;
      return p;
    case LawName::exp:
      break;
  }
  return p;
}

// The tables of the beta's shapes that betaTableTakes, each shape's once,
// up to betaTableCap of them in activity order.
void attachBetaTables(DurationModel& model) {
  for (LawParameters& p : model.parameter) {
    if (!(p.width > 0.0) || !betaTableTakes(p.alpha, p.beta)) continue;
    int found = 0;
    while (found < static_cast<int>(model.betaTables.size()) &&
           (model.betaTables[found].alpha != p.alpha || model.betaTables[found].beta != p.beta))
      ++found;
    // The search reached the cap without a match. The loop goes on rather than stopping, because a
    // later activity may still share a table already built.
    if (found == betaTableCap) continue;
    if (found == static_cast<int>(model.betaTables.size()))
      model.betaTables.push_back(buildBetaTable(p.alpha, p.beta));
    p.betaTable = found;
  }
}

}  // namespace

std::optional<ChosenLaw> parseDurationLaw(std::string_view text, std::string& message) {
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  for (const NamedLaw& named : namedLaws) {
    if (name != named.name) continue;
    ChosenLaw chosen{named.law, 0.0, std::string(text)};
    if (!named.parameter && colon == std::string_view::npos) return chosen;
    const std::optional<double> value =
        colon == std::string_view::npos ? std::nullopt : numberIn(text.substr(colon + 1));
    // A parameter that is missing, unreadable or not wanted, as in "gamma" or "u1:2", ends in the
    // general message below; one that is a number but out of range, as in "gamma:0", gets its own
    // from validParameter.
    if (!named.parameter || !value) break;
    chosen.parameter = *value;
    if (!validParameter(chosen, message)) return {};
    return chosen;
  }
  message = "unknown duration law '" + std::string(text) + "': " + expectedLaws;
  return {};
}

std::optional<DurationModel> durationModelFor(const Project& project, const ChosenLaw& chosen,
                                              std::string& message) {
  DurationModel model = exponentialDurations(project);
  if (isExponential(chosen)) return model;
  model.law = lawOf(chosen.name);
  model.phases = chosen.name == LawName::erlang ? static_cast<int>(chosen.parameter) : 1;
  model.parameter.assign(project.activityCount, LawParameters{});
  // The first and last activities are left out, and those without a positive duration, NaN
  // included, keep default parameters. One activity that the law cannot fit rejects the whole
  // model.
  for (int i = 1; i < project.activityCount - 1; ++i) {
    const double d = project.duration[i];
    if (!(d > 0.0)) continue;
    std::string why;
    const std::optional<LawParameters> p = parametersOf(chosen, d, why);
    if (!p) {
      message = "activity " + std::to_string(i) + " (duration " + shortNumber(d) +
                "): the duration law " + chosen.text + " cannot hold: " + why;
      return {};
    }
    model.parameter[i] = withSamplerConstants(*p, chosen.name);
  }
  if (model.law == DurationLaw::beta) attachBetaTables(model);
  return model;
}

}  // namespace srcpsp
