/*
 * Turns a run's settings into named texts in a fixed order. batchSettingList starts from
 * programSettings and appends the rest, with answersText and evaluatorsText joining their items by
 * commas. Some entries appear only when they apply, so two lists can differ in length as well as
 * in values.
 */
#include "experiment/settings_list.h"

#include "experiment/row_record.h"
#include "generated/version.h"

namespace srcpsp {

SettingList programSettings(const std::string& program) {
  return {{"program", program}, {"version", versionText}};
}

std::string answersText(const std::vector<double>& answers) {
  std::string text;
  for (const double answer : answers) {
    if (!text.empty()) text += ',';
    text += numberField(answer).text;
  }
  return text;
}

namespace {

// The order is that of the calls below: exact and merged chosen give "merged,exact", and none
// chosen gives an empty text.
std::string evaluatorsText(const EvaluatorSet& e) {
  std::string text;
  const auto add = [&](bool chosen, const char* name) {
    if (!chosen) return;
    if (!text.empty()) text += ',';
    text += name;
  };
  add(e.merged, "merged"), add(e.sim, "sim"), add(e.exact, "exact"), add(e.pert, "pert");
  add(e.optimal, "optimal");
  return text;
}

}  // namespace

SettingList batchSettingList(const BatchSettings& s) {
  SettingList list = programSettings("srcpsp-batch");
  list.insert(list.end(), {{"evaluate", evaluatorsText(s.evaluators)},
                           {"switching", answersText(s.grid.switching)},
                           {"pairs", answersText(s.grid.pairs)},
                           {"policies", std::to_string(s.grid.policies)},
                           {"seed", std::to_string(s.seed)}});
  if (s.evaluators.sim) list.push_back({"runs", std::to_string(s.runs)});
  // A limit given with the default's own value is still recorded as a number, so it differs from
  // one left out.
  list.push_back({"max-states", s.maxStatesGiven ? std::to_string(s.maxStates) : "default"});
  list.push_back({"durations", s.durations.text});
  if (s.policyClass != PolicyClass::ss)
    list.push_back({"class", std::string(className(s.policyClass))});
  if (!s.given.empty()) {
    std::string texts;
    for (const GivenPolicy& given : s.given) texts += (texts.empty() ? "" : " ; ") + given.text;
    list.push_back({"evaluate-policy", texts});
  }
  return list;
}

}  // namespace srcpsp
