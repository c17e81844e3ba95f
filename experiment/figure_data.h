#pragma once

#include <optional>
#include <string>
#include <vector>

#include "experiment/inputs.h"
#include "experiment/row_evaluation.h"
#include "experiment/row_list.h"

namespace srcpsp {

// The files srcpsp-batch --figures DIR writes for srcpsp-plot
// (docs/figures.md): one data file per row, DIR/NAME.json, and the
// projects' parameters, DIR/projects.csv.

// What the figures tell of an input's project.
struct ProjectFacts {
  std::string stem;  // the names of its rows' data files begin with it
  double networkComplexity = 0.0;
  std::vector<double> resourceStrengths;  // [0, K)
};

// Per input path: its file name without folders and extension, followed by
// "-k" (its place among the inputs, from 1) where another input has that
// name too.
std::vector<std::string> figureStems(const std::vector<std::string>& paths);

ProjectFacts projectFacts(const Project& project, const std::string& stem);

// STEM_sSWITCHING_pPAIRS_rPOLICY.json, the answers as the rows write them.
std::string figureDataName(const ProjectFacts& facts, const Row& row);

// The data file of an evaluated row whose figures hold figureData.
std::string figureDataText(const LoadedInput& input, const ProjectFacts& facts,
                           std::optional<double> criticalPath, const Row& row,
                           const std::string& durations, const RowFigures& figures);

// projects.csv: a header, then one line per project.
std::string projectsHeader();
std::string projectsLine(const LoadedInput& input, const ProjectFacts& facts);

}  // namespace srcpsp
