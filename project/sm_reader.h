#pragma once

#include <string_view>

#include "project/project.h"
#include "project/project_reader.h"

namespace srcpsp {

// Reads one single-mode project in PSPLIB's .sm layout: the header lines
// "jobs (incl. supersource/sink ): n" and the renewable, nonrenewable and
// doubly constrained resource counts, then the sections PRECEDENCE RELATIONS,
// REQUESTS/DURATIONS and RESOURCEAVAILABILITIES, each row on its own line.
// Only renewable resources convert: a project with other resources or with a
// job of more than one mode is refused, as is any line off the layout.
// The error names the line (from 1); messages call jobs by their 1-based
// number in the file.
ProjectReading readSmProject(std::string_view text);

}  // namespace srcpsp
