#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace srcpsp {

// The decisions of a policy's start rule as a graph, for the runs of the
// kernels whose state is a few words (the sliced ones, simulated_run.cpp):
// a node is such a state as the rule leaves it (the remaining amounts, the
// eligible and the not-started sets, the counts of unfinished
// predecessors), an edge "the activity at position e completes" leads to
// the state after the rule's decision there. The rule decides from the
// state alone, so a run that follows the edges starts what the rule would
// have started, in the same order (positions increasing: the order of the
// rule's pass), and its durations and finish times stay its own.
//
// Nodes are added lazily, by the runs of any number of threads at once,
// until the graph holds `capacity` of them; the threads read it without
// locks. A node's state is written before it is published in the index
// (release), an edge once its target is in the index, in one word with
// what it starts; a reader that finds no edge, or a completion whose edge
// is not written yet, decides by the rule and tries to add the edge
// itself. Every thread that decides the
// same edge finds the same target, so the runs do not depend on who built
// what.
//
// Calling sequence: createDecisionGraph once (the root, node 0, is the
// state it is given); then, from any threads at once, edgeOf on the way,
// and on a miss findOrAddNode and addEdge; the graph is freed with the
// last of its shared pointers.
struct alignas(64) GraphNode {
  // Byte i: 1 + the position whose completion edge i follows; 0: free.
  std::uint64_t completions;
  // Edge i: bits 0 to 31 1 + the node it leads to, 0 while unknown; above
  // them the positions the rule starts on the way, each + 1, a byte each
  // from the lowest, 0 after the last (graphManyStarts: more than four, which
  // the not-started sets of the two nodes' states give).
  std::uint64_t edge[7];
};

inline constexpr int graphEdgesPerNode = 7;
inline constexpr std::uint32_t graphManyStarts = 0xFFFFFFFFu;
inline constexpr int graphStateWordsMax = 13;  // 1 + 2 words * (2 sets + 4 planes)

struct DecisionGraph {
  int stateWords = 0;                   // a node's state, [0, graphStateWordsMax]
  std::uint32_t capacity = 0;           // nodes
  std::uint64_t slotMask = 0;           // the index's slots, a power of two at least 2 * capacity
  GraphNode* nodes = nullptr;           // [0, capacity)
  std::uint64_t* states = nullptr;      // [0, capacity * stateWords): node i from i * stateWords
  std::uint32_t* slots = nullptr;       // [0, slotMask]: 1 + a node, 0 empty (atomic_ref)
  std::atomic<std::uint32_t> taken{0};  // nodes handed out; passes capacity by a few
  std::atomic<std::uint64_t> decisions{0};  // edges the rule decided, by every thread
  std::size_t mappedBytes = 0;
  void* mapping = nullptr;
};

// The graph of a root state of stateWords words. Its memory (64 bytes a
// node, 8 a state word, and an index of two to four slots of 4 bytes a
// node) is mapped at once and comes into use as nodes are added; nullptr
// where it cannot be mapped.
std::shared_ptr<DecisionGraph> createDecisionGraph(const std::uint64_t* root, int stateWords,
                                                   std::uint32_t capacity);

// The nodes added so far, and the bytes of the graph those touch.
std::uint32_t graphNodeCount(const DecisionGraph& graph);
std::size_t graphBytesInUse(const DecisionGraph& graph);

inline const std::uint64_t* nodeState(const DecisionGraph& g, std::uint32_t node) {
  return g.states + static_cast<std::size_t>(node) * g.stateWords;
}

// The edge whose completion is position + 1 in a node's completions: its
// index, or graphEdgesPerNode or more.
inline int edgeSlot(std::uint64_t completions, int position) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  const std::uint64_t x = completions ^ (ones * static_cast<std::uint64_t>(position + 1));
  return std::countr_zero((x - ones) & ~x & (ones << 7)) / 8;
}

// The edge for the completion of the activity at `position` from node, or
// 0 where the graph does not know it yet.
inline std::uint64_t edgeOf(const GraphNode& node, int position) {
  GraphNode& n = const_cast<GraphNode&>(node);
  const int slot = edgeSlot(
      std::atomic_ref<std::uint64_t>(n.completions).load(std::memory_order_relaxed), position);
  if (slot >= graphEdgesPerNode) return 0;
  return std::atomic_ref<std::uint64_t>(n.edge[slot]).load(std::memory_order_acquire);
}

// The node of a state, added where it is new: 1 + the node, or 0 where the
// graph is full.
std::uint32_t findOrAddNode(DecisionGraph& graph, const std::uint64_t* state);

// Records that the completion at position leads from node to target (a
// node), starting `started` (as GraphNode::edge holds them), where the node
// has room for another edge.
void addEdge(DecisionGraph& graph, std::uint32_t node, int position, std::uint32_t target,
             std::uint32_t started);

}  // namespace srcpsp
