#pragma once

#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "simulation/simulated_run.h"

// The activities in progress of a simulated run, in the forms of
// KernelChoice::order: each gives the next completion.
namespace srcpsp::kernel {

// The activities in progress in the order in which they started; the next
// completion is the first entry with the smallest finish time, so at equal
// times the one that started first. This is the rule as it stands, for
// finish times that may not be comparable (not-a-number).
struct InStartOrder {
  static constexpr FinishOrder order = FinishOrder::startOrder;
  ActiveEntry* entries;
  int count = 0;
  explicit InStartOrder(RunBuffers& b) : entries(b.active.data()) {}
  bool empty() const { return count == 0; }
  void add(ActiveEntry entry) { entries[count++] = entry; }
  ActiveEntry takeNext() {
    int best = 0;
    for (int p = 1; p < count; ++p)
      if (entries[p].finish < entries[best].finish) best = p;
    const ActiveEntry next = entries[best];
    for (int p = best + 1; p < count; ++p) entries[p - 1] = entries[p];
    --count;
    return next;
  }
};

// The same choice where finish times are never not-a-number: entries kept
// by increasing finish time and, at equal times, in start order, so the next
// completion is the first. A run adds each activity once, so the entries of
// a run fit [0, n) with the first one moving up. Below them lies the guard
// of time 0 (startRuns).
struct ByFinishTime {
  static constexpr FinishOrder order = FinishOrder::byFinishTime;
  ActiveEntry* entries;
  int first = 0, end = 0;
  long long added = 0, moved = 0;  // for chooseActiveKernel
  explicit ByFinishTime(RunBuffers& b) : entries(b.active.data() + 1) {}
  bool empty() const { return first == end; }
  // Below the first entry lies a time not above any new one: one taken
  // before, or the guard of time 0.
  void add(ActiveEntry entry) {
    int p = end++;
    for (; entries[p - 1].finish > entry.finish; --p) entries[p] = entries[p - 1];
    ++added;
    moved += end - 1 - p;
    entries[p].finish = entry.finish;
    entries[p].position = entry.position;
  }
  ActiveEntry takeNext() { return entries[first++]; }
};

#if defined(__SSE2__)
// Two neighbouring slots of finish times in order, own, and the two below
// them, with their positions: where the new time x with position xp goes
// after every time not above it, each slot takes the larger of the time
// below it and the smaller of its own and x, and the position goes along.
struct PlacedPair {
  __m128d finish;
  __m128i position;
};

inline PlacedPair placeInPair(__m128d own, __m128d below, __m128i ownP, __m128i belowP, __m128d x,
                              __m128i xp) {
  const __m128i later = _mm_castpd_si128(_mm_cmpgt_pd(own, x));
  const __m128i shifted = _mm_castpd_si128(_mm_cmpgt_pd(below, x));
  const __m128i placed = _mm_or_si128(_mm_and_si128(later, xp), _mm_andnot_si128(later, ownP));
  return PlacedPair{
      _mm_max_pd(_mm_min_pd(x, own), below),
      _mm_or_si128(_mm_and_si128(shifted, belowP), _mm_andnot_si128(shifted, placed))};
}
#endif

// The same order, for many activities in progress at once: where a new
// finish time goes among the last placeWindow entries, they take it in
// pairs of slots without a branch (placeInPair). Finish times and positions lie apart, from
// placeWindow guards of time 0 on, and above the last entry lies the time
// +inf. Without SSE2 every new time takes the plain insertion.
struct ByFinishTimeInWindow {
  static constexpr FinishOrder order = FinishOrder::window;
  double* finish;
  std::int64_t* position;
  int first = 0, end = 0;
  explicit ByFinishTimeInWindow(RunBuffers& b)
      : finish(b.finish.data() + placeWindow), position(b.position.data() + placeWindow) {
    finish[0] = std::numeric_limits<double>::infinity();
  }
  bool empty() const { return first == end; }
  void add(ActiveEntry entry) {
    const double x = entry.finish;
    if (finish[end - placeWindow] > x || !(x < std::numeric_limits<double>::infinity()))
      return addFarBack(entry);
#if defined(__SSE2__)
    const int low = end - placeWindow + 1;
    constexpr int pairs = placeWindow / 2;
    const __m128d vx = _mm_set1_pd(x);
    const __m128i vp = _mm_set1_epi64x(entry.position);
    __m128d own[pairs], below[pairs];
    __m128i ownP[pairs], belowP[pairs];
    for (int i = 0; i < pairs; ++i) {
      own[i] = _mm_loadu_pd(finish + low + 2 * i);
      below[i] = _mm_loadu_pd(finish + low + 2 * i - 1);
      ownP[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(position + low + 2 * i));
      belowP[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(position + low + 2 * i - 1));
    }
    for (int i = 0; i < pairs; ++i) {
      const PlacedPair placed = placeInPair(own[i], below[i], ownP[i], belowP[i], vx, vp);
      _mm_storeu_pd(finish + low + 2 * i, placed.finish);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(position + low + 2 * i), placed.position);
    }
    finish[++end] = std::numeric_limits<double>::infinity();
#else
    addFarBack(entry);
#endif
  }
  void addFarBack(ActiveEntry entry) {
    int p = end++;
    for (; p > first && finish[p - 1] > entry.finish; --p)
      finish[p] = finish[p - 1], position[p] = position[p - 1];
    finish[p] = entry.finish;
    position[p] = entry.position;
    finish[end] = std::numeric_limits<double>::infinity();
  }
  ActiveEntry takeNext() {
    const ActiveEntry next{finish[first], static_cast<int>(position[first])};
    ++first;
    return next;
  }
};

#if defined(__SSE2__)
// The same order for up to eight activities in progress, held in registers
// as four pairs of lanes, +inf beyond the last; a new time takes its place
// by placeInPair, and taking the first moves every lane down
// by one. A ninth entry, or a time of +inf, marks the run as overflowed:
// it is run again with the entries in memory.
struct InRegisters {
  static constexpr FinishOrder order = FinishOrder::registers;
  __m128d finish[4];
  __m128i position[4];
  int count = 0;
  bool overflowed = false;
  explicit InRegisters(RunBuffers&) {
    for (int i = 0; i < 4; ++i)
      finish[i] = _mm_set1_pd(std::numeric_limits<double>::infinity()),
      position[i] = _mm_setzero_si128();
  }
  bool empty() const { return count == 0; }
  void add(ActiveEntry entry) {
    if (count == 8 || !(entry.finish < std::numeric_limits<double>::infinity())) {
      overflowed = true;
      return;
    }
    ++count;
    const __m128d x = _mm_set1_pd(entry.finish);
    const __m128i xp = _mm_set1_epi64x(entry.position);
    __m128d belowF = _mm_setzero_pd();
    __m128i belowP = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
      const __m128d own = finish[i], below = _mm_shuffle_pd(belowF, own, 1);
      const __m128i ownP = position[i], belowPos = _mm_castpd_si128(_mm_shuffle_pd(
                                            _mm_castsi128_pd(belowP), _mm_castsi128_pd(ownP), 1));
      const PlacedPair placed = placeInPair(own, below, ownP, belowPos, x, xp);
      finish[i] = placed.finish;
      position[i] = placed.position;
      belowF = own;
      belowP = ownP;
    }
  }
  ActiveEntry takeNext() {
    const ActiveEntry next{_mm_cvtsd_f64(finish[0]),
                           static_cast<int>(_mm_cvtsi128_si64(position[0]))};
    const __m128d inf = _mm_set1_pd(std::numeric_limits<double>::infinity());
    for (int i = 0; i < 4; ++i) {
      const __m128d above = i < 3 ? finish[i + 1] : inf;
      const __m128i aboveP = i < 3 ? position[i + 1] : _mm_setzero_si128();
      finish[i] = _mm_shuffle_pd(finish[i], above, 1);
      position[i] = _mm_castpd_si128(
          _mm_shuffle_pd(_mm_castsi128_pd(position[i]), _mm_castsi128_pd(aboveP), 1));
    }
    --count;
    return next;
  }
};
#endif

// What a run returns as blocked where its entries in registers overflowed:
// it goes again with them in memory.
constexpr int overflowedRun = -2;

}  // namespace srcpsp::kernel
