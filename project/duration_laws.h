#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "project/duration_model.h"
#include "project/project.h"

namespace srcpsp {

// A law as the programs name it (--durations), each with the file's
// duration d as its mean:
//   u1            uniform on [d - sqrt(d), d + sqrt(d)] (variance d/3)
//   u2            uniform on [0, 2d] (variance d^2/3)
//   exp           exponential (variance d^2)
//   b1            beta on [d/2, 2d] with variance d/3
//   b2            beta on [d/2, 2d] with variance d^2/3
//   erlang:K      K phases of rate K/d (variance d^2/K); erlang:1 is exp
//   gamma:CV      gamma with coefficient of variation CV
//   lognormal:CV  lognormal with coefficient of variation CV
//   uniform:CV    uniform symmetric about d with coefficient of variation CV
enum class LawName : std::uint8_t { u1, u2, exp, b1, b2, erlang, gamma, lognormal, uniform };

struct ChosenLaw {
  LawName name = LawName::exp;
  double parameter = 0.0;    // K or CV
  std::string text = "exp";  // as given, the rows' durations column
};

// Whether the law is the exponential (exp, or erlang:1), whose durations
// the dialogue's source and the exponential draws give.
inline bool isExponential(const ChosenLaw& chosen) {
  return chosen.name == LawName::exp || (chosen.name == LawName::erlang && chosen.parameter == 1.0);
}

// The law that text names, or nothing where text names no law (message: what was
// expected).
std::optional<ChosenLaw> parseDurationLaw(std::string_view text, std::string& message);

// The model of project under the chosen law, or nothing where the law cannot hold for
// an activity (message: the activity, its duration and the law).
std::optional<DurationModel> durationModelFor(const Project& project, const ChosenLaw& chosen,
                                              std::string& message);

}  // namespace srcpsp
