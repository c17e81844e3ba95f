/*
 * Turns the finished and not-started sets of a state into a few words of mixed-radix digits, one
 * digit a path, and back. pathCode builds the tables in a fixed order: paths by matching, digits
 * grouped into fields, fields placed in words, rows filled, and last each member's place value,
 * which needs both its path's place and its field's shift. encodePathSets and decodePathSets then
 * only read the PathCode.
 */
#include "evaluation/path_code.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace srcpsp {
namespace {

// The transitive successors of each activity, from the predecessors.
std::vector<BitWord> successorRows(int n, const BitWord* predecessorMask) {
  const int words = wordsFor(n);
  std::vector<BitWord> rows(static_cast<std::size_t>(n) * words, 0);
  // Row b of the mask lists the predecessors of b, so this is a transpose: bit a of row b becomes
  // bit b of row a.
  for (int b = 0; b < n; ++b)
    forEachBit(predecessorMask + static_cast<std::size_t>(b) * words, words,
               [&](int a) { setBit(&rows[static_cast<std::size_t>(a) * words], b); });
  return rows;
}

// Kuhn's augmenting paths over the inner activities: next[a] the member
// after a on its path, or -1.
struct Matching {
  int n, words;
  const std::vector<BitWord>& successors;
  std::vector<int> next, previous;
  std::vector<char> seen;

  // Gives a the successor b if b is free, or if the member now before b can move to another
  // successor. An activity marked in seen is not tried again in the same search, which bounds the
  // recursion, so seen must be cleared before each outer call.
  bool augment(int a) {
    bool found = false;
    forEachBitUntil(a, [&](int b) {
      if (seen[b]) return false;
      seen[b] = 1;
      if (previous[b] >= 0 && !augment(previous[b])) return false;
      // The member that stood before b already has a new next from the recursive call, so
      // overwriting previous[b] leaves the two arrays mirrors of each other.
      previous[b] = a, next[a] = b;
      return found = true;
    });
    return found;
  }

  // Visits the inner successors of a in ascending order, without the start and the end, until
  // visit returns true.
  template <class Visit>
  void forEachBitUntil(int a, Visit&& visit) {
    const BitWord* row = &successors[static_cast<std::size_t>(a) * words];
    for (int w = 0; w < words; ++w)
      for (BitWord bits = row[w]; bits; bits &= bits - 1) {
        const int b = 64 * w + std::countr_zero(bits);
        if (b >= 1 && b + 1 < n && visit(b)) return;
      }
  }
};

// The fewest paths covering the inner activities, in order of their first
// members.
std::vector<std::vector<int>> fewestPaths(int n, const BitWord* predecessorMask) {
  const std::vector<BitWord> successors = successorRows(n, predecessorMask);
  Matching m{n, wordsFor(n), successors, std::vector<int>(n, -1), std::vector<int>(n, -1), {}};
  for (int a = 1; a + 1 < n; ++a) {
    m.seen.assign(n, 0);
    m.augment(a);
  }
  std::vector<std::vector<int>> paths;
  for (int a = 1; a + 1 < n; ++a) {
    // Only an activity with nothing before it heads a path, so each inner activity is listed once.
    if (m.previous[a] >= 0) continue;
    paths.emplace_back();
    for (int x = a; x >= 0; x = m.next[x]) paths.back().push_back(x);
  }
  return paths;
}

// Paths into fields of at most fieldRows values (a longer path alone),
// the largest radixes first, each into the first field it fits.
void groupIntoFields(PathCode& c) {
  std::vector<int> byRadix(c.radix.size());
  std::iota(byRadix.begin(), byRadix.end(), 0);
  std::stable_sort(byRadix.begin(), byRadix.end(),
                   [&](int x, int y) { return c.radix[x] > c.radix[y]; });
  std::vector<BitWord> product;
  c.pathField.assign(c.radix.size(), -1);
  c.pathPlace.assign(c.radix.size(), 1);
  // With radixes 17, 15 and 3, the first two share a field (17 * 15 = 255) at places 1 and 17, and
  // the third opens another. A radix above fieldRows fits no open field, and no later path fits
  // beside it.
  for (const int p : byRadix) {
    std::size_t f = 0;
    while (f < product.size() && product[f] * c.radix[p] > fieldRows) ++f;
    if (f == product.size()) product.push_back(1);
    c.pathField[p] = static_cast<int>(f);
    c.pathPlace[p] = product[f];
    product[f] *= c.radix[p];
  }
  int row = 0;
  for (const BitWord rows : product) {
    // The largest value is rows - 1: 255 rows need the 8 bits of 254, so the mask is 255.
    c.fieldMask.push_back((BitWord{1} << std::bit_width(rows - 1)) - 1);
    c.fieldRow.push_back(row);
    row += static_cast<int>(rows);
  }
  // The closing entry gives the last field its row count too, which fillRows takes as a difference
  // of neighbours.
  c.fieldRow.push_back(row);
}

// Fields into words, the widest first, each into the first word it fits.
bool placeFields(PathCode& c) {
  const int fields = static_cast<int>(c.fieldMask.size());
  std::vector<int> byWidth(fields);
  std::iota(byWidth.begin(), byWidth.end(), 0);
  std::stable_sort(byWidth.begin(), byWidth.end(),
                   [&](int x, int y) { return c.fieldMask[x] > c.fieldMask[y]; });
  std::vector<int> used;
  c.fieldWord.assign(fields, 0);
  c.fieldShift.assign(fields, 0);
  // A field never straddles two words, so decoding needs one shift and one mask.
  for (const int f : byWidth) {
    const int bits = std::popcount(c.fieldMask[f]);
    std::size_t w = 0;
    while (w < used.size() && used[w] + bits > 64) ++w;
    if (w == used.size()) used.push_back(0);
    c.fieldWord[f] = static_cast<std::uint8_t>(w);
    c.fieldShift[f] = static_cast<std::uint8_t>(used[w]);
    used[w] += bits;
  }
  c.words = static_cast<int>(used.size());
  return c.words <= mostPathCodeWords;
}

// Path p's members finished and not started at digit d, into a row.
void addDigit(const PathCode& c, int p, BitWord d, BitWord* finished, BitWord* notStarted) {
  const int length = c.memberStart[p + 1] - c.memberStart[p];
  // With perPosition 2 and three members, digit 3 gives done 1 and started 2: the first finished,
  // the second in progress and so in neither set, the third not started.
  const int done = static_cast<int>(d) / c.perPosition;
  const int started = done + (static_cast<int>(d) % c.perPosition != 0);
  for (int i = 0; i < length; ++i) {
    const int a = c.members[c.memberStart[p] + i];
    if (i < done) setBit(finished, a);
    if (i >= started) setBit(notStarted, a);
  }
}

void fillRows(PathCode& c) {
  const std::size_t rows = static_cast<std::size_t>(c.fieldRow.back());
  c.finishedRows.assign(rows * c.setWords, 0);
  c.notStartedRows.assign(rows * c.setWords, 0);
  for (std::size_t p = 0; p < c.radix.size(); ++p) {
    const int f = c.pathField[p];
    for (int value = 0; value < c.fieldRow[f + 1] - c.fieldRow[f]; ++value) {
      const std::size_t row = static_cast<std::size_t>(c.fieldRow[f] + value) * c.setWords;
      const BitWord digit = pathDigit(c, static_cast<int>(p), static_cast<BitWord>(value));
      // Paths of one field set bits in the same rows, so a row is complete only once all of them
      // have been added.
      addDigit(c, static_cast<int>(p), digit, &c.finishedRows[row], &c.notStartedRows[row]);
    }
  }
}

// A setWords of 0 takes the width from c at run time; otherwise the inner loops have a constant
// count.
template <int setWords>
void decodeFields(const PathCode& c, const BitWord* code, BitWord* finished, BitWord* notStarted) {
  const int sw = setWords > 0 ? setWords : c.setWords;
  BitWord f[mostPathSetWords] = {}, s[mostPathSetWords] = {};
  for (std::size_t k = 0; k < c.fieldMask.size(); ++k) {
    const BitWord value = code[c.fieldWord[k]] >> c.fieldShift[k] & c.fieldMask[k];
    const std::size_t row = (static_cast<std::size_t>(c.fieldRow[k]) + value) * sw;
    for (int i = 0; i < sw; ++i) f[i] |= c.finishedRows[row + i], s[i] |= c.notStartedRows[row + i];
  }
  for (int i = 0; i < sw; ++i) finished[i] = f[i], notStarted[i] = s[i];
}

}  // namespace

PathCode pathCode(int n, const BitWord* predecessorMask, int phases) {
  PathCode c;
  c.activityCount = n;
  c.setWords = wordsFor(n);
  c.perPosition = phases + 1;
  if (n <= 2 || c.setWords > mostPathSetWords) return PathCode{};
  c.memberStart.push_back(0);
  for (const std::vector<int>& path : fewestPaths(n, predecessorMask)) {
    // Three members under one phase have digits 0 to 6, hence radix 7.
    c.radix.push_back(static_cast<BitWord>(c.perPosition) * path.size() + 1);
    c.members.insert(c.members.end(), path.begin(), path.end());
    c.memberStart.push_back(static_cast<int>(c.members.size()));
  }
  groupIntoFields(c);
  if (!placeFields(c)) return PathCode{};
  fillRows(c);
  c.places = DigitPlaces{std::vector<BitWord>(n, 0), std::vector<std::uint8_t>(n, 0)};
  c.pathOf.assign(n, -1);
  for (std::size_t p = 0; p < c.radix.size(); ++p) {
    const int f = c.pathField[p];
    for (int i = c.memberStart[p]; i < c.memberStart[p + 1]; ++i) {
      const int a = c.members[i];
      c.pathOf[a] = static_cast<int>(p);
      // Includes the field's shift, so it can be added to the whole code word: place 17 at shift 8
      // is 4352.
      c.places.power[a] = c.pathPlace[p] << c.fieldShift[f];
      c.places.word[a] = c.fieldWord[f];
    }
  }
  return c;
}

void encodePathSets(const PathCode& c, const BitWord* finished, const BitWord* notStarted,
                    BitWord* code) {
  for (int w = 0; w < c.words; ++w) code[w] = 0;
  for (std::size_t p = 0; p < c.radix.size(); ++p) {
    const int begin = c.memberStart[p], end = c.memberStart[p + 1];
    int at = begin;
    while (at < end && hasBit(finished, c.members[at])) ++at;
    const bool inProgress = at < end && !hasBit(notStarted, c.members[at]);
    // Two finished and the third in progress give 2 * 2 + 1 = 5 under one phase.
    const BitWord digit = static_cast<BitWord>(c.perPosition * (at - begin) + inProgress);
    code[c.places.word[c.members[begin]]] += digit * c.places.power[c.members[begin]];
  }
}

void decodePathSets(const PathCode& c, const BitWord* code, BitWord* finished,
                    BitWord* notStarted) {
  if (c.setWords == 1)
    decodeFields<1>(c, code, finished, notStarted);
  else if (c.setWords == 2)
    decodeFields<2>(c, code, finished, notStarted);
  else
    decodeFields<0>(c, code, finished, notStarted);
  // The start and the end lie on no path, and decodeFields overwrites the sets, so their bits are
  // set after it.
  setBit(finished, 0);
  if (c.activityCount > 1) setBit(notStarted, c.activityCount - 1);
}

}  // namespace srcpsp
