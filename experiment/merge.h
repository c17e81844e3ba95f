#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "experiment/result_file.h"

namespace srcpsp {

// The rows of several result files of one header as one list, sorted by
// file (natural order), switching, pairs and policy. A row found in several
// files is kept once; two rows of one key that differ beyond their *_seconds
// columns are a conflict. Returns why the files cannot be merged, or an
// empty string.
std::string mergeRows(const std::vector<ResultFile>& files, std::vector<std::string>& lines);

// PROGRAM --merge OUT FILE...: reads every file, writes OUT whole (a new
// file renamed into place), never over an existing OUT without force.
// Messages go to err, each after the program's name; returns the exit
// status (0, or 1 when it failed).
int runMerge(const std::string& out, const std::vector<std::string>& files, bool force,
             std::ostream& err, const std::string& program);

}  // namespace srcpsp
