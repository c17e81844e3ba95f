#pragma once

#include "policy/random_source.h"
#include "policy/start_tables.h"
#include "policy/stream_source.h"

namespace srcpsp {

// The simulation written as plainly as it reads: one thread, runs in order,
// the rule's own steps (policy/start_rule.h), every buffer reset per run, the
// merge copied back; the durations from drawRunDurations.
// The reference for simulatePolicy in the tests, benchmarks and fuzzers; a
// stalled run ends it with a mean of NaN.
double simulatePolicyLiteral(const StartRuleTables& tables, RandomSource& source, int runs);

// The same with the durations of the stream of key (simulation/duration_source.h).
double simulatePolicyLiteral(const StartRuleTables& tables, const StreamKey& key, int runs);

// Class ab by its own words, with no pairs: at each decision the priority
// list (of tables, read from its ranks) is scanned from its head; each
// activity not yet started starts if it is eligible and its resources are
// free, and the scan ends at the first that cannot. Durations as above.
double simulateListOrderLiteral(const StartRuleTables& tables, const StreamKey& key, int runs);

}  // namespace srcpsp
