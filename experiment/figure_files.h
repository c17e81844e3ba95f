#pragma once

#include <ostream>
#include <string>

namespace srcpsp {

// The figure folder of srcpsp-batch --figures DIR. Calling sequence:
// prepareFigureFolder before the rows run; writeFigureFile per row (from
// any thread); drawFigures once the rows are written.

// Makes the folder (and those above it) and writes its projects.csv whole;
// a folder that holds an earlier run's figure files is refused unless
// replace (--force, --resume). Returns why it cannot, or an empty string.
std::string prepareFigureFolder(const std::string& folder, const std::string& projectsText,
                                bool replace);

// folder/name written whole: "path: cannot be written: why", or empty.
std::string writeFigureFile(const std::string& folder, const std::string& name,
                            const std::string& text);

// Runs srcpsp-plot (beside the running program) on the folder, its messages
// going to standard error; threads: the rows it draws at once. Returns 0
// when every figure was drawn, else 1 after a line on err saying so.
int drawFigures(const std::string& folder, int threads, bool quiet, std::ostream& err);

}  // namespace srcpsp
