#pragma once

#include <cstdint>
#include <vector>

#include "evaluation/chain_tables.h"
#include "parallel/line_allocator.h"
#include "policy/start_rule.h"

namespace srcpsp {

// A worker's room for one stored state as the start rule sees it (source)
// and one decided state (into).
struct ChainScratch {
  LineVector<int> eligible, active, newly, intoEligible, intoActive;  // [0, n)
  LineVector<std::uint8_t> flags, intoFlags;                          // [0, n)
  LineVector<SetWord> finished, notStarted, finishedAfter, intoFinished, intoNotStarted;
  LineVector<double> remaining, intoRemaining;  // [0, K)
  // A decided state while the instant activities in it complete.
  LineVector<int> heldEligible, heldActive;  // [0, n)
  LineVector<std::uint8_t> heldFlags;        // [0, n)
  LineVector<SetWord> heldFinished, heldNotStarted;
  LineVector<double> heldRemaining;  // [0, K)
  LineVector<BitWord> record;        // [0, keyWords + payloadWords)
};

ChainScratch createChainScratch(const ChainTables& t);
StartContext sourceContext(ChainScratch& s);
StartContext intoContext(ChainScratch& s);

// The most activities in progress whose start order a merged record holds.
inline constexpr int mostOrdered = 20;

// The start rule's view of a stored record: its sets, its activities in
// progress (index order, or the first arrival's start order), amounts and
// eligible activities by decreasing rank, their flags set (clearFlags
// clears them again; the flags must be clear before). Returns the total
// rate: summed afresh in index order, or as the merged record keeps it.
double deriveContext(const ChainTables& t, const BitWord* record, StartContext& c);
void clearFlags(StartContext& c);

// The key and payload of a decided state with this total rate. False where
// a merged record cannot hold its start order (more than mostOrdered in
// progress).
bool writeRecord(const ChainTables& t, const StartContext& c, double totalRate, BitWord* record);

bool endStarted(const ChainTables& t, const StartContext& c);

// The position in c's activeList of the first instant activity in progress
// (the lists keep the order of the starts after the stored ones), or -1.
int firstInstant(const ChainTables& t, const StartContext& c);

// The exact chain's decided state into (intoContext(s)) with its instant
// activities completed at once, one after the other, the first started
// first, each followed by the rule's decision, as the simulation finishes
// them at the instant they start: into holds none of them after. The
// merged chains complete them one a level instead (with probability 1 and
// no time), their states keeping the start order.
void completeInstantActivities(const ChainTables& t, ChainScratch& s, StartContext& into);

}  // namespace srcpsp
