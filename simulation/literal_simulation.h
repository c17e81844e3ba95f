#pragma once

#include "policy/random_source.h"
#include "policy/start_tables.h"
#include "policy/stream_source.h"

namespace srcpsp {

// The simulation written as plainly as it reads: one thread, runs in order, a
// logarithm per draw, every buffer reset per run, the merge copied back.
// The reference for simulatePolicy in the tests and the benchmarks; a
// stalled run ends it with a mean of NaN.
double simulatePolicyLiteral(const StartRuleTables& tables, RandomSource& source, int runs);

// The same with the durations of the stream of key (duration_source.h).
double simulatePolicyLiteral(const StartRuleTables& tables, const StreamKey& key, int runs);

}  // namespace srcpsp
