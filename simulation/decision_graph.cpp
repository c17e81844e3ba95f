#include "simulation/decision_graph.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace srcpsp {
namespace {

std::size_t roundedUp(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

// Anonymous pages read as zero and take memory only once written: a graph
// that stays small costs what it holds, whatever its capacity.
void* mapZeroed(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void destroyGraph(DecisionGraph* graph) {
  if (graph->mapping) munmap(graph->mapping, graph->mappedBytes);
  delete graph;
}

std::uint64_t hashOf(const std::uint64_t* state, int words) {
  std::uint64_t h = 0x243F6A8885A308D3ull;
  for (int w = 0; w < words; ++w) h = (h ^ state[w]) * 0x9E3779B97F4A7C15ull, h ^= h >> 32;
  return h;
}

bool sameState(const DecisionGraph& g, std::uint32_t node, const std::uint64_t* state) {
  return std::memcmp(nodeState(g, node), state, g.stateWords * sizeof(std::uint64_t)) == 0;
}

std::atomic_ref<std::uint32_t> slotAt(DecisionGraph& g, std::uint64_t slot) {
  return std::atomic_ref<std::uint32_t>(g.slots[slot]);
}

// Writes the state of a node that no other thread can see yet.
void fillNode(DecisionGraph& g, std::uint32_t node, const std::uint64_t* state) {
  std::memcpy(g.states + static_cast<std::size_t>(node) * g.stateWords, state,
              g.stateWords * sizeof(std::uint64_t));
}

// The graph's parts in one mapping, its nodes and index empty.
std::shared_ptr<DecisionGraph> emptyGraph(int stateWords, std::uint32_t capacity) {
  assert(stateWords > 0 && stateWords <= graphStateWordsMax);
  std::shared_ptr<DecisionGraph> graph(new DecisionGraph, destroyGraph);
  DecisionGraph& g = *graph;
  g.stateWords = stateWords;
  g.capacity = std::max<std::uint32_t>(capacity, 1);
  g.slotMask = std::bit_ceil(2 * static_cast<std::uint64_t>(g.capacity)) - 1;
  const std::size_t unit = 4096;  // the parts begin on pages of their own
  const std::size_t nodeBytes = roundedUp(g.capacity * sizeof(GraphNode), unit);
  const std::size_t stateBytes =
      roundedUp(static_cast<std::size_t>(g.capacity) * stateWords * sizeof(std::uint64_t), unit);
  g.mappedBytes = nodeBytes + stateBytes + (g.slotMask + 1) * sizeof(std::uint32_t);
  g.mapping = mapZeroed(g.mappedBytes);
  if (!g.mapping) return nullptr;
  unsigned char* base = static_cast<unsigned char*>(g.mapping);
  g.nodes = reinterpret_cast<GraphNode*>(base);
  g.states = reinterpret_cast<std::uint64_t*>(base + nodeBytes);
  g.slots = reinterpret_cast<std::uint32_t*>(base + nodeBytes + stateBytes);
  return graph;
}

}  // namespace

std::shared_ptr<DecisionGraph> createDecisionGraph(const std::uint64_t* root, int stateWords,
                                                   std::uint32_t capacity) {
  std::shared_ptr<DecisionGraph> graph = emptyGraph(stateWords, capacity);
  if (graph) findOrAddNode(*graph, root);
  return graph;
}

std::uint32_t graphNodeCount(const DecisionGraph& g) {
  return std::min(g.taken.load(std::memory_order_relaxed), g.capacity);
}

std::size_t graphBytesInUse(const DecisionGraph& g) {
  const std::size_t nodes = graphNodeCount(g);
  return nodes * (sizeof(GraphNode) + g.stateWords * sizeof(std::uint64_t)) +
         (g.slotMask + 1) * sizeof(std::uint32_t);
}

// Open addressing: a slot, once filled, keeps its node. A thread that loses
// the race for a slot to the same state takes the winner's node; the node
// it had taken stays unused.
std::uint32_t findOrAddNode(DecisionGraph& g, const std::uint64_t* state) {
  std::uint64_t slot = hashOf(state, g.stateWords) & g.slotMask;
  std::uint32_t own = 0;  // 1 + the node taken for the state, once taken
  for (;; slot = (slot + 1) & g.slotMask) {
    std::uint32_t seen = slotAt(g, slot).load(std::memory_order_acquire);
    if (seen == 0) {
      if (own == 0) {
        if (g.taken.load(std::memory_order_relaxed) >= g.capacity) return 0;
        const std::uint32_t node = g.taken.fetch_add(1, std::memory_order_relaxed);
        if (node >= g.capacity) return 0;
        fillNode(g, node, state);
        own = node + 1;
      }
      if (slotAt(g, slot).compare_exchange_strong(seen, own, std::memory_order_acq_rel)) return own;
    }
    if (sameState(g, seen - 1, state)) return seen;
  }
}

void addEdge(DecisionGraph& g, std::uint32_t node, int position, std::uint32_t target,
             std::uint32_t started) {
  assert(node < g.capacity && target < g.capacity && position >= 0 && position < 255);
  GraphNode& n = g.nodes[node];
  std::atomic_ref<std::uint64_t> completions(n.completions);
  std::uint64_t seen = completions.load(std::memory_order_relaxed);
  for (;;) {
    if (edgeSlot(seen, position) < graphEdgesPerNode) return;  // added by another thread
    const int free = edgeSlot(seen, -1);
    if (free >= graphEdgesPerNode) return;
    const std::uint64_t mine = seen | static_cast<std::uint64_t>(position + 1) << (8 * free);
    if (completions.compare_exchange_weak(seen, mine, std::memory_order_relaxed)) {
      const std::uint64_t edge = (target + 1) | static_cast<std::uint64_t>(started) << 32;
      std::atomic_ref<std::uint64_t>(n.edge[free]).store(edge, std::memory_order_release);
      return;
    }
  }
}

}  // namespace srcpsp
