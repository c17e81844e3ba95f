#pragma once

#include <string>

#include "project/project.h"

namespace srcpsp {

// The project in the Patterson layout: "n K", the K availabilities, an empty
// line, then one line per activity: duration, K requirements, successor count
// and the 1-based successors. Numbers are written in their shortest form that
// reads back to the same value, so whole numbers have no fraction.
std::string pattersonText(const Project& project);

}  // namespace srcpsp
