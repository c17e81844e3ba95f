#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "evaluation/path_code.h"

namespace srcpsp {
namespace {

// A random network of n activities in index order: each inner activity
// follows the start or up to `fanIn` earlier inner ones; the rows are the
// transitive predecessors.
std::vector<BitWord> randomNetwork(int n, int fanIn, std::mt19937_64& random) {
  const int words = wordsFor(n);
  std::vector<BitWord> rows(static_cast<std::size_t>(n) * words, 0);
  auto row = [&](int a) { return &rows[static_cast<std::size_t>(a) * words]; };
  for (int a = 1; a < n; ++a) {
    setBit(row(a), 0);
    const int parents = a == n - 1 ? a - 1 : static_cast<int>(random() % (fanIn + 1));
    for (int k = 0; k < parents && a > 1; ++k) {
      const int p = a == n - 1 ? k + 1 : 1 + static_cast<int>(random() % (a - 1));
      setBit(row(a), p);
      for (int w = 0; w < words; ++w) row(a)[w] |= row(p)[w];
    }
  }
  return rows;
}

struct Sets {
  std::vector<BitWord> finished, notStarted;
  bool operator<(const Sets& o) const {
    return finished != o.finished ? finished < o.finished : notStarted < o.notStarted;
  }
  bool operator==(const Sets&) const = default;
};

// A state the chain can reach: an activity starts only once every
// predecessor has finished. bias 0 draws the three statuses evenly, 1 to 3
// favours one of them.
Sets randomState(int n, const std::vector<BitWord>& rows, int bias, std::mt19937_64& random) {
  const int words = wordsFor(n);
  Sets s{std::vector<BitWord>(words, 0), std::vector<BitWord>(words, 0)};
  setBit(s.finished.data(), 0);
  for (int a = 1; a < n; ++a) {
    bool ready = a + 1 < n;
    for (int w = 0; w < words; ++w) {
      const BitWord need = rows[static_cast<std::size_t>(a) * words + w];
      ready = ready && (s.finished[w] & need) == need;
    }
    const int draw = static_cast<int>(random() % 6);
    const int status = !ready ? 0 : bias == 0 ? draw % 3 : draw < 4 ? bias - 1 : draw % 3;
    if (status == 0) setBit(s.notStarted.data(), a);
    if (status == 2) setBit(s.finished.data(), a);
  }
  return s;
}

std::vector<BitWord> encoded(const PathCode& c, const Sets& s) {
  std::vector<BitWord> code(c.words);
  encodePathSets(c, s.finished.data(), s.notStarted.data(), code.data());
  return code;
}

// Sparse networks (many paths, several words) and dense ones (few paths),
// the sets' word boundaries each side, one to three phases.
TEST(PathCode, DecodesWhatItEncodesAndTellsStatesApart) {
  std::mt19937_64 random(5);
  for (const int phases : {1, 2, 3})
    for (const int n : {3, 7, 32, 62, 63, 65, 92, 122, 129, 200, 256})
      for (const int fanIn : {0, 1, 3}) {
        SCOPED_TRACE("n " + std::to_string(n) + " fan-in " + std::to_string(fanIn) + " phases " +
                     std::to_string(phases));
        const std::vector<BitWord> rows = randomNetwork(n, fanIn, random);
        const PathCode c = pathCode(n, rows.data(), phases);
        if (c.words == 0) continue;  // more than mostPathCodeWords
        std::set<Sets> states;
        std::set<std::vector<BitWord>> codes;
        for (int trial = 0; trial < 300; ++trial) {
          const Sets s = randomState(n, rows, trial % 4, random);
          const std::vector<BitWord> code = encoded(c, s);
          Sets back{s.finished, s.notStarted};
          decodePathSets(c, code.data(), back.finished.data(), back.notStarted.data());
          ASSERT_EQ(back, s) << "trial " << trial;
          states.insert(s);
          codes.insert(code);
        }
        EXPECT_EQ(codes.size(), states.size());
      }
}

// The chain codes an arrival from its source: a member's place added
// starts it, moves its phase on, or finishes it, and an instant activity's
// phases + 1 places start and finish it at once.
TEST(PathCode, APlaceAddedMovesOneActivityOn) {
  std::mt19937_64 random(9);
  for (const int phases : {1, 2, 3})
    for (const int n : {32, 62, 122}) {
      const std::vector<BitWord> rows = randomNetwork(n, 2, random);
      const PathCode c = pathCode(n, rows.data(), phases);
      ASSERT_GT(c.words, 0);
      for (int trial = 0; trial < 300; ++trial) {
        Sets s = randomState(n, rows, 0, random);
        const int a = 1 + static_cast<int>(random() % (n - 2));
        if (hasBit(s.finished.data(), a)) continue;
        std::vector<BitWord> code = encoded(c, s);
        const BitWord place = c.places.power[a];
        BitWord& word = code[c.places.word[a]];
        if (!hasBit(s.notStarted.data(), a)) {  // each phase, then finished
          for (int phase = 0; phase < phases; ++phase, word += place)
            ASSERT_EQ(pathPhase(c, word, a), phase) << "activity " << a;
          setBit(s.finished.data(), a);
        } else {
          bool ready = true;
          for (int w = 0; w < c.setWords; ++w) {
            const BitWord need = rows[static_cast<std::size_t>(a) * c.setWords + w];
            ready = ready && (s.finished[w] & need) == need;
          }
          if (!ready) continue;
          clearBit(s.notStarted.data(), a);
          const bool instant = trial % 2 == 0;
          if (instant) setBit(s.finished.data(), a);
          word += (instant ? phases + 1 : 1) * place;
        }
        ASSERT_EQ(code, encoded(c, s)) << "n " << n << " activity " << a;
      }
    }
}

// The fewest paths: k independent sequences of m activities are k digits of
// radix (phases + 1) m + 1, and an antichain of 60 takes as many words as
// the base-3 code.
TEST(PathCode, CoversANetworkByItsFewestPaths) {
  const int k = 5, m = 12, n = k * m + 2, words = wordsFor(n);
  std::vector<BitWord> rows(static_cast<std::size_t>(n) * words, 0);
  for (int a = 1; a < n; ++a) {  // a's sequence (a - 1) / m
    BitWord* row = &rows[static_cast<std::size_t>(a) * words];
    setBit(row, 0);
    for (int p = 1; p < a; ++p)
      if (a == n - 1 || (p - 1) / m == (a - 1) / m) setBit(row, p);
  }
  const PathCode sequences = pathCode(n, rows.data(), 1);
  EXPECT_EQ(sequences.words, 1);
  EXPECT_EQ(sequences.radix, std::vector<BitWord>(k, 2 * m + 1));

  std::vector<BitWord> flat(static_cast<std::size_t>(n) * words, 0);
  for (int a = 1; a < n; ++a) setBit(&flat[static_cast<std::size_t>(a) * words], 0);
  for (int p = 1; p < n - 1; ++p) setBit(&flat[static_cast<std::size_t>(n - 1) * words], p);
  EXPECT_EQ(pathCode(n, flat.data(), 1).words, stateCodeWords(n));
}

}  // namespace
}  // namespace srcpsp
