#pragma once

namespace srcpsp {

// The evaluators a row runs, by name: EvaluatorSet{.merged = true, .exact = true}.
struct EvaluatorSet {
  bool merged = true;    // the dialogue's chain, states merged by finished set
  bool sim = true;       // the simulation
  bool exact = false;    // the chain without merging
  bool pert = false;     // the ample-resources bound
  bool optimal = false;  // a figure of the file: experiment/optimal_figures.h
};

}  // namespace srcpsp
