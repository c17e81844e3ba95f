/*
 * Turns the figures of one finished or failed row into output fields and names the columns they
 * belong to. searchRecord pushes its fields in the order in which searchColumnNames lists the
 * columns, so a change to one needs the same change in the other. failedSearchRecord instead
 * starts from a blank record of the same width and fills it by position from both ends.
 */
#include "search/search_record.h"

#include "experiment/fingerprint.h"
#include "search/policy_text.h"

namespace srcpsp {
namespace {

// failedSearchRecord writes the file at index 0, the two counts at 1 and 2 and the durations at
// the last index of this array, so reordering these names means changing it too.
const char* const identityColumns[] = {"file", "activities", "resources", "critical_path",
                                       "durations"};
const char* const searchColumns[] = {"method",      "fitness",        "evaluations",
                                     "schedules",   "search_seconds", "search_value",
                                     "policy_text", "ss_pairs",       "fingerprint"};
const char* const gapColumns[] = {"gap_cp", "gap_pert", "baseline_gap_cp", "baseline_gap_pert"};
const char* const optimalGapColumns[] = {"gap_optimal", "baseline_gap_optimal"};
// Status and message must stay the last two columns, because failedSearchRecord finds them by
// counting back from the end.
const char* const endColumns[] = {"seconds", "status", "message"};

const char* methodText(const SearchRowSettings& s) {
  if (s.policy) return "given";
  return methodName(s.method);
}

// The policy's mean: exact where the chain gave it, else simulated.
std::optional<double> meanOf(const RowFigures& f) {
  // A chain that ran without ending in ok, by overflow for instance, falls through to the
  // simulated mean.
  if (f.exact && f.exact->status == EvaluatorStatus::ok) return f.exact->makespan;
  if (f.sim && f.sim->status == EvaluatorStatus::ok) return f.sim->mean;
  return std::nullopt;
}

// The distance above the bound in percent: a value of 55 over a bound of 50 gives 10. There is no
// gap where either side is missing or the bound is not positive; the negated comparison also turns
// away a NaN bound.
std::optional<double> gapAbove(std::optional<double> value, std::optional<double> bound) {
  if (!value || !bound || !(*bound > 0.0)) return std::nullopt;
  return 100.0 * (*value - *bound) / *bound;
}

std::optional<double> boundOf(const RowFigures& best) {
  if (!best.pert || best.pert->status != EvaluatorStatus::ok) return std::nullopt;
  return best.pert->makespan;
}

// Pushes one field for each name in searchColumns, in that order. Without a search the fitness
// kind and the search value stay blank, since the outcome then holds just defaults for them, while
// the counts are still written.
void addSearch(std::vector<Field>& fields, const SearchRowSettings& s, const SearchFigures& f) {
  const SearchOutcome& o = f.search;
  fields.push_back(textField(methodText(s)));
  fields.push_back(f.searched ? textField(o.fitness == FitnessKind::exact ? "exact" : "sim")
                              : Field{});
  fields.push_back(wholeField(o.evaluations));
  fields.push_back(wholeField(o.schedules));
  fields.push_back(numberField(o.seconds));
  fields.push_back(f.searched ? numberField(o.value) : Field{});
  fields.push_back(textField(policyText(o.best)));
  fields.push_back(wholeField(static_cast<long long>(o.best.ssPairs.size())));
  fields.push_back(textField(fingerprintText(
      policyFingerprint(o.best.policyClass, o.best.priorityList, o.best.ssPairs, o.best.arcs))));
}

std::string messagesOf(const SearchFigures& f) {
  std::string message;
  // Generic because the optionals hold different figure types; each type needs a message member.
  // Two messages come out as "exact: A sim: B".
  const auto add = [&](const char* name, const auto& figures) {
    if (!figures || figures->message.empty()) return;
    if (!message.empty()) message += ' ';
    message.append(name).append(": ").append(figures->message);
  };
  add("exact", f.best.exact);
  add("sim", f.best.sim);
  add("pert", f.best.pert);
  add("baseline exact", f.baseline.exact);
  add("baseline sim", f.baseline.sim);
  add("optimal", f.optimal);
  return message;
}

}  // namespace

std::vector<std::string> searchColumnNames(bool optimal) {
  std::vector<std::string> names(std::begin(identityColumns), std::end(identityColumns));
  names.insert(names.end(), std::begin(searchColumns), std::end(searchColumns));
  addChainColumns(names, "exact");
  addSimColumns(names, "sim");
  addChainColumns(names, "pert");
  names.push_back("baseline_fingerprint");
  addChainColumns(names, "baseline_exact");
  addSimColumns(names, "baseline_sim");
  names.insert(names.end(), std::begin(gapColumns), std::end(gapColumns));
  // The optional columns go in ahead of the end columns, so that status and message keep their
  // places.
  if (optimal) {
    addOptimalColumns(names);
    names.insert(names.end(), std::begin(optimalGapColumns), std::end(optimalGapColumns));
  }
  names.insert(names.end(), std::begin(endColumns), std::end(endColumns));
  return names;
}

std::vector<Field> searchRecord(const RunInput& input, const SearchRowSettings& settings,
                                const SearchFigures& f, double seconds) {
  const Project& project = input.loaded.project;
  std::vector<Field> fields = {textField(input.loaded.path), wholeField(project.activityCount),
                               wholeField(project.resourceCount), optionalField(input.criticalPath),
                               textField(settings.durations.text)};
  addSearch(fields, settings, f);
  addChainFields(fields, f.best.exact ? &*f.best.exact : nullptr);
  addSimFields(fields, f.best.sim ? &*f.best.sim : nullptr);
  addChainFields(fields, f.best.pert ? &*f.best.pert : nullptr);
  fields.push_back(f.baselineEvaluated ? textField(fingerprintText(f.baseline.fingerprint))
                                       : Field{});
  addChainFields(fields, f.baseline.exact ? &*f.baseline.exact : nullptr);
  addSimFields(fields, f.baseline.sim ? &*f.baseline.sim : nullptr);
  // The baseline's gaps use this bound as well, since searchRow evaluates the baseline without
  // pert.
  const std::optional<double> bound = boundOf(f.best);
  for (const RowFigures* figures : {&f.best, &f.baseline}) {
    fields.push_back(optionalField(gapAbove(meanOf(*figures), input.criticalPath)));
    fields.push_back(optionalField(gapAbove(meanOf(*figures), bound)));
  }
  // gap_cp, gap_pert, baseline_gap_cp, baseline_gap_pert, in that order.
  if (settings.optimal) {
    addOptimalFields(fields, f.optimal ? &*f.optimal : nullptr);
    // The makespan is itself optional, so the optimum can be missing even where optimal figures
    // exist; both gaps are then empty.
    const std::optional<double> optimum = f.optimal ? f.optimal->makespan : std::nullopt;
    for (const RowFigures* figures : {&f.best, &f.baseline})
      fields.push_back(optionalField(gapAbove(meanOf(*figures), optimum)));
  }
  fields.push_back(numberField(seconds));
  // A policy whose evaluation failed (its figures left the range of doubles)
  // makes the row an error, and so does a chain whose spill failed (its
  // message says why).
  const std::string error = !f.best.error.empty()       ? f.best.error
                            : !f.baseline.error.empty() ? "baseline: " + f.baseline.error
                                                        : std::string();
  // A failed spill sets no error text, so it has to be asked for separately.
  const bool failed = !error.empty() || spillFailed(f.best) || spillFailed(f.baseline);
  fields.push_back(textField(failed ? "error" : "ok"));
  // An error text displaces the evaluators' messages. Without one they are written on ok rows too,
  // so a message alone does not mean that the row failed.
  const std::string message = error.empty() ? messagesOf(f) : error;
  fields.push_back(message.empty() ? Field{} : textField(message));
  return fields;
}

std::vector<Field> failedSearchRecord(const RunInput& input, const SearchRowSettings& settings,
                                      const std::string& message) {
  std::vector<Field> fields(searchColumnNames(settings.optimal).size());
  fields[0] = textField(input.loaded.path);
  fields[std::size(identityColumns) - 1] = textField(settings.durations.text);
  // A row can also fail after its project was read, and then the counts are known. The critical
  // path stays blank either way.
  if (input.loaded.error.empty()) {
    fields[1] = wholeField(input.loaded.project.activityCount);
    fields[2] = wholeField(input.loaded.project.resourceCount);
  }
  fields[fields.size() - 2] = textField("error");
  fields[fields.size() - 1] = textField(message);
  return fields;
}

// The text is taken from a field made just as the file column's is, so key and column agree.
RowKey searchRowKey(const RunInput& input) {
  return RowKey{textField(input.loaded.path).text, {}, {}, {}};
}

}  // namespace srcpsp
