/*
 * Turns an evaluated row into the JSON text of its data file, and each project into a line of
 * projects.csv. Small helpers produce JSON values as strings, JsonObject joins them under keys,
 * and figureDataText puts the nested objects together. Nothing is written to disk here; the
 * callers get names and texts. Stems come first, then the facts of each project, and the rows'
 * names and texts are built from those.
 */
#include "experiment/figure_data.h"

#include <cmath>
#include <map>
#include <numeric>

#include "experiment/number_format.h"
#include "experiment/record_format.h"
#include "experiment/row_record.h"
#include "project/critical_path.h"
#include "project/project_parameters.h"

namespace srcpsp {
namespace {

const char* const formatName = "srcpsp row figures 1";
// Serves both the header and the lines of projects.csv, so the fields in projectsLine must keep
// this order.
const char* const projectColumns[] = {"file",
                                      "activities",
                                      "resources",
                                      "links",
                                      "network_complexity",
                                      "resource_strength",
                                      "resource_strengths"};

// JSON has no way to write NaN or infinity, so such values become null.
std::string jsonNumber(double value) { return std::isfinite(value) ? shortestText(value) : "null"; }

// A missing value and a double that is not finite both end up as null, so a reader has one case to
// handle.
template <class Value>
std::string jsonOptional(const std::optional<Value>& value) {
  if (!value) return "null";
  if constexpr (std::is_same_v<Value, double>)
    return jsonNumber(*value);
  else
    return std::to_string(*value);
}

template <class Numbers>
std::string jsonArray(const Numbers& values) {
  std::string text = "[";
  for (const auto& value : values) {
    // The text is longer than the opening bracket only when a value has been added, so the first
    // value gets no comma.
    if (text.size() > 1) text += ", ";
    if constexpr (std::is_floating_point_v<std::decay_t<decltype(value)>>)
      text += jsonNumber(value);
    else
      text += std::to_string(value);
  }
  return text + "]";
}

std::string jsonText(const std::string& text) {
  std::string quoted;
  appendJsonString(quoted, text);
  return quoted;
}

// "key": value lines of one object, indented.
struct JsonObject {
  std::string text;
  std::string indent;
  // The value must already be JSON, as it is inserted unchanged, and the key is not escaped. The
  // first call writes the brace, later ones the comma that ends the line before.
  void add(const char* key, const std::string& value) {
    text.append(text.empty() ? "{\n" : ",\n").append(indent).append("  \"");
    text.append(key).append("\": ").append(value);
  }
  // Needs at least one add before it, otherwise the opening brace is missing; evaluatorsObject
  // tests for that case.
  std::string close() const { return text + "\n" + indent + "}"; }
};

// Writes the same keys for every row, with null where an evaluator did not run or has no value, so
// that a reader need not test whether a key exists.
std::string valuesObject(std::optional<double> criticalPath, const RowFigures& f) {
  JsonObject o{{}, "  "};
  o.add("critical_path", jsonOptional(criticalPath));
  o.add("merged_makespan", f.merged ? jsonOptional(f.merged->makespan) : "null");
  o.add("exact_makespan", f.exact ? jsonOptional(f.exact->makespan) : "null");
  o.add("exact_sd", f.exact ? jsonOptional(f.exact->standardDeviation) : "null");
  o.add("pert_makespan", f.pert ? jsonOptional(f.pert->makespan) : "null");
  o.add("sim_mean", f.sim ? jsonOptional(f.sim->mean) : "null");
  o.add("sim_ci_low", f.sim ? jsonOptional(f.sim->ciLow) : "null");
  o.add("sim_ci_high", f.sim ? jsonOptional(f.sim->ciHigh) : "null");
  o.add("sim_runs", f.sim ? std::to_string(f.sim->runs) : "null");
  return o.close();
}

// One evaluator's status: the level a chain could not build where it
// overflowed, and the row's message where it is not ok.
std::string statusObject(const char* status, std::optional<int> level, const std::string& message) {
  JsonObject o{{}, "    "};
  o.add("status", jsonText(status));
  // Level and message are left out altogether when there is none, unlike the keys of the values
  // object, which turn null.
  if (level) o.add("level", std::to_string(*level));
  if (!message.empty()) o.add("message", jsonText(message));
  return o.close();
}

// Gives a level only for an overflow; with any other status the key is dropped.
template <class Figures>
std::optional<int> overflowLevel(const Figures& f, int levelsBuilt) {
  if (f.status != EvaluatorStatus::overflow) return std::nullopt;
  return levelsBuilt;
}

// Every evaluator the row asked for, with its status, so that a figure
// can say why a value is missing.
std::string evaluatorsObject(const RowFigures& f) {
  JsonObject o{{}, "  "};
  // The merged figures pass one more than their level count, and 1 if they have none: 3 levels
  // give level 4. The exact and pert chains below pass their count unchanged.
  if (f.merged)
    o.add("merged", statusObject(statusText(f.merged->status),
                                 overflowLevel(*f.merged, f.merged->levels.value_or(0) + 1),
                                 f.merged->message));
  if (f.sim) o.add("sim", statusObject(statusText(f.sim->status), std::nullopt, f.sim->message));
  if (f.exact)
    o.add("exact", statusObject(statusText(f.exact->status),
                                overflowLevel(*f.exact, f.exact->levels), f.exact->message));
  if (f.pert)
    o.add("pert", statusObject(statusText(f.pert->status), overflowLevel(*f.pert, f.pert->levels),
                               f.pert->message));
  // With no evaluator present, close would return text without an opening brace, so the empty
  // object is written out here.
  return o.text.empty() ? "{}" : o.close();
}

std::string distributionObject(const std::optional<MakespanDistribution>& d) {
  // A distribution of no runs is treated like a missing one.
  if (!d || d->runs == 0) return "null";
  JsonObject o{{}, "  "};
  o.add("runs", std::to_string(d->runs));
  o.add("edges", jsonArray(d->edges));
  o.add("counts", jsonArray(d->counts));
  o.add("above", std::to_string(d->above));
  o.add("ecdf_time", jsonArray(d->ecdfTime));
  o.add("ecdf_probability", jsonArray(d->ecdfProbability));
  return o.close();
}

// The durations the schedule took: the mean durations, 0 for the start and
// the end activity.
std::vector<double> scheduleDurations(const Project& project) {
  std::vector<double> duration(project.activityCount, 0.0);
  // Leaves out the first and the last activity: with 5 activities it fills 1, 2 and 3, and entries
  // 0 and 4 keep their 0.
  for (int i = 1; i + 1 < project.activityCount; ++i) duration[i] = meanDuration(project, i);
  return duration;
}

std::string usageRows(const ResourceUsage& usage) {
  std::string text = "[";
  for (int s = 0; s < stepCount(usage); ++s) {
    // The levels lie in one flat array, step after step. With 3 resources, step 2 takes entries 6
    // to 8. The cast widens the step before the product, so a long schedule does not overflow int.
    const double* level = usage.level.data() + static_cast<std::size_t>(s) * usage.resourceCount;
    if (s > 0) text += ", ";
    text += jsonArray(std::vector<double>(level, level + usage.resourceCount));
  }
  return text + "]";
}

std::string scheduleObject(const Project& project, const ListSchedule& s) {
  JsonObject o{{}, "  "};
  o.add("makespan", jsonNumber(s.makespan));
  o.add("stalled", s.stalled ? "true" : "false");
  o.add("duration", jsonArray(scheduleDurations(project)));
  o.add("start", jsonArray(s.start));
  o.add("finish", jsonArray(s.finish));
  o.add("start_order", jsonArray(s.startOrder));
  o.add("availability", jsonArray(project.availability));
  o.add("usage_time", jsonArray(s.usage.time));
  o.add("usage", usageRows(s.usage));
  return o.close();
}

std::string pairsArray(const std::vector<SsPair>& pairs) {
  std::string text = "[";
  for (const SsPair& pair : pairs) {
    if (text.size() > 1) text += ", ";
    text.append("[").append(std::to_string(pair.first)).append(", ");
    text.append(std::to_string(pair.second)).append("]");
  }
  return text + "]";
}

double mean(const std::vector<double>& values) {
  // An empty list gives NaN. The starting value 0.0 makes the sum a double; a plain 0 would cut
  // each partial sum to an integer.
  return values.empty() ? std::nan("")
                        : std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

// Joins the numbers with spaces, so that the whole list fits in one CSV field.
std::string spaced(const std::vector<double>& values) {
  std::string text;
  for (const double value : values) {
    if (!text.empty()) text += ' ';
    text += numberField(value).text;
  }
  return text;
}

}  // namespace

// Works in two passes, because whether a name is shared is known only after all have been seen.
// The paths a/x.sm, b/x.sm and c/y.sm give x-1, x-2 and y: the number is the place in the whole
// list, not among the equal names.
std::vector<std::string> figureStems(const std::vector<std::string>& paths) {
  std::vector<std::string> stems;
  std::map<std::string, int> uses;
  for (const std::string& path : paths) {
    const std::string name = baseName(path);
    const std::size_t dot = name.find_last_of('.');
    // Only the last extension goes, so x.1.sm becomes x.1. A name whose only dot comes first, such
    // as .data, is kept whole.
    stems.push_back(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
    ++uses[stems.back()];
  }
  // The count is looked up before the suffix is added, while the stem is still the key it was
  // counted under.
  for (std::size_t k = 0; k < stems.size(); ++k)
    if (uses[stems[k]] > 1) stems[k].append("-").append(std::to_string(k + 1));
  return stems;
}

ProjectFacts projectFacts(const Project& project, const std::string& stem) {
  return ProjectFacts{stem, networkComplexity(project), resourceStrengths(project)};
}

// The row's own values make up the name, so running the same row again leads to the same file.
std::string figureDataName(const ProjectFacts& facts, const Row& row) {
  return facts.stem + "_s" + numberField(row.switching).text + "_p" + numberField(row.pairs).text +
         "_r" + std::to_string(row.policy) + ".json";
}

std::string figureDataText(const LoadedInput& input, const ProjectFacts& facts,
                           std::optional<double> criticalPath, const Row& row,
                           const std::string& durations, const RowFigures& figures) {
  const Project& project = input.project;
  // Dereferenced without a test: the caller must first see that the row holds figure data, as
  // batchRecord does.
  const FigureData& data = *figures.figureData;
  // The outer object has no indent, so its keys stand two spaces in. The nested objects are given
  // their depth as indent, which lines their closing braces up with those keys.
  JsonObject o;
  o.add("format", jsonText(formatName));
  o.add("file", jsonText(input.path));
  o.add("switching", jsonNumber(row.switching));
  o.add("pairs", jsonNumber(row.pairs));
  o.add("policy", std::to_string(row.policy));
  o.add("durations", jsonText(durations));
  o.add("activities", std::to_string(project.activityCount));
  o.add("resources", std::to_string(project.resourceCount));
  o.add("network_complexity", jsonNumber(facts.networkComplexity));
  o.add("resource_strength", jsonArray(facts.resourceStrengths));
  o.add("priority_list", jsonArray(data.priorityList));
  o.add("ss_pairs", pairsArray(data.ssPairs));
  o.add("values", valuesObject(criticalPath, figures));
  o.add("evaluators", evaluatorsObject(figures));
  o.add("distribution", distributionObject(data.distribution));
  o.add("schedule", scheduleObject(project, data.schedule));
  return o.close() + "\n";
}

std::string projectsHeader() {
  return headerLine(Format::csv,
                    std::vector<std::string>(std::begin(projectColumns), std::end(projectColumns)));
}

std::string projectsLine(const LoadedInput& input, const ProjectFacts& facts) {
  const Project& project = input.project;
  // The strengths appear twice, first as their mean and then as the full list. The order is that
  // of projectColumns.
  const std::vector<Field> fields = {textField(input.path),
                                     numberField(project.activityCount),
                                     numberField(project.resourceCount),
                                     numberField(linkCount(project)),
                                     numberField(facts.networkComplexity),
                                     numberField(mean(facts.resourceStrengths)),
                                     textField(spaced(facts.resourceStrengths))};
  return recordLine(Format::csv,
                    std::vector<std::string>(std::begin(projectColumns), std::end(projectColumns)),
                    fields);
}

}  // namespace srcpsp
