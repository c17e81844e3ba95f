#pragma once

#include <string>
#include <vector>

#include "experiment/batch_run.h"
#include "experiment/record_format.h"

namespace srcpsp {

// The settings that decide a run's rows, as its result file records them
// (record_format.h): --resume and --merge compare them, so a file never
// mixes rows of different settings. What only changes how fast rows are
// made (threads, rows at once, shards, the output's place) is left out, and
// so is --memory: a row that overflows under a smaller memory says so in its
// status.

// program and version, first in every list.
SettingList programSettings(const std::string& program);

// A list of answers as one text, "0.1,0.5".
std::string answersText(const std::vector<double>& answers);

// srcpsp-batch: the evaluators, the answers, the policies and seed, the
// simulated runs (with sim), the chains' state limit and the durations' law.
SettingList batchSettingList(const BatchSettings& settings);

}  // namespace srcpsp
