#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "evaluation/state_code.h"

namespace srcpsp {
namespace {

// Random states of n activities: the start finished, the end not started,
// each inner activity not started, in progress or finished.
struct Sets {
  std::vector<BitWord> finished, notStarted;
};

Sets randomState(int n, std::mt19937_64& random, int bias) {
  Sets s{std::vector<BitWord>(wordsFor(n)), std::vector<BitWord>(wordsFor(n))};
  setBit(s.finished.data(), 0);
  setBit(s.notStarted.data(), n - 1);
  for (int i = 1; i + 1 < n; ++i) {
    const int status = bias < 3 ? static_cast<int>(random() % 3) : bias - 3;
    if (status == 0) setBit(s.notStarted.data(), i);
    if (status == 2) setBit(s.finished.data(), i);
  }
  return s;
}

// Word boundaries of the code (40 inner activities a word) and of the sets
// (64), each side of them, with every digit at 0, 1 or 2 and mixed.
TEST(StateCode, DecodesWhatItEncodesAcrossWordBoundaries) {
  std::mt19937_64 random(7);
  for (const int n :
       {2, 3, 7, 32, 41, 42, 43, 62, 63, 64, 65, 66, 82, 83, 92, 122, 128, 129, 200, 256}) {
    SCOPED_TRACE("n " + std::to_string(n));
    std::set<std::vector<BitWord>> codes, states;
    for (int trial = 0; trial < 400; ++trial) {
      const Sets s = randomState(n, random, trial % 6 < 3 ? 0 : 3 + trial % 3);
      std::vector<BitWord> code(stateCodeWords(n));
      encodeStateSets(n, s.finished.data(), s.notStarted.data(), code.data());
      Sets back{std::vector<BitWord>(wordsFor(n)), std::vector<BitWord>(wordsFor(n))};
      decodeStateSets(n, code.data(), back.finished.data(), back.notStarted.data());
      ASSERT_EQ(back.finished, s.finished) << "trial " << trial;
      ASSERT_EQ(back.notStarted, s.notStarted) << "trial " << trial;
      codes.insert(code);
      std::vector<BitWord> state = s.finished;
      state.insert(state.end(), s.notStarted.begin(), s.notStarted.end());
      states.insert(state);
    }
    EXPECT_EQ(codes.size(), states.size()) << "distinct states, distinct codes";
  }
}

// An arrival that starts the end activity is never stored: its code is the
// state's with the end not started.
TEST(StateCode, TheEndsStartIsNotKept) {
  std::mt19937_64 random(3);
  for (const int n : {32, 62, 122}) {
    Sets s = randomState(n, random, 0);
    std::vector<BitWord> code(stateCodeWords(n)), started(stateCodeWords(n));
    encodeStateSets(n, s.finished.data(), s.notStarted.data(), code.data());
    clearBit(s.notStarted.data(), n - 1);
    encodeStateSets(n, s.finished.data(), s.notStarted.data(), started.data());
    EXPECT_EQ(code, started) << n;
  }
}

// The chain codes an arrival from its source: an activity's power added
// moves its digit one up, whatever the other digits are.
TEST(StateCode, APowerAddedStartsOrFinishesOneActivity) {
  std::mt19937_64 random(11);
  for (const int n : {32, 43, 62, 92, 122}) {
    const DigitPlaces places = digitPlaces(n);
    for (int trial = 0; trial < 200; ++trial) {
      Sets s = randomState(n, random, 0);
      const int a = 1 + static_cast<int>(random() % (n - 2));
      if (hasBit(s.finished.data(), a)) continue;
      std::vector<BitWord> code(stateCodeWords(n)), moved(stateCodeWords(n));
      encodeStateSets(n, s.finished.data(), s.notStarted.data(), code.data());
      if (hasBit(s.notStarted.data(), a))
        clearBit(s.notStarted.data(), a);
      else
        setBit(s.finished.data(), a);
      encodeStateSets(n, s.finished.data(), s.notStarted.data(), moved.data());
      code[places.word[a]] += places.power[a];
      ASSERT_EQ(code, moved) << "n " << n << " activity " << a;
    }
  }
}

// Under two phases: the sets and the activities at their second phase back
// from the code of base 4, and a power added moves one digit up (a start,
// a phase, a completion).
TEST(StateCode, TwoPhasesDecodeAndMoveOneDigitUp) {
  std::mt19937_64 random(5);
  for (const int n : {3, 32, 33, 34, 35, 62, 66, 92, 122, 128}) {
    SCOPED_TRACE("n " + std::to_string(n));
    const DigitPlaces places = digitPlaces(n, 2);
    const int words = wordsFor(n), codeWords = stateCodeWords(n, 2);
    for (int trial = 0; trial < 300; ++trial) {
      Sets s = randomState(n, random, trial % 6 < 3 ? 0 : 3 + trial % 3);
      std::vector<BitWord> second(words);
      for (int i = 1; i + 1 < n; ++i)
        if (!hasBit(s.finished.data(), i) && !hasBit(s.notStarted.data(), i) && random() % 2)
          setBit(second.data(), i);
      std::vector<BitWord> code(codeWords);
      encodePhasedSets(n, s.finished.data(), s.notStarted.data(), second.data(), code.data());
      Sets back{std::vector<BitWord>(words), std::vector<BitWord>(words)};
      std::vector<BitWord> secondBack(words);
      decodePhasedSets(n, code.data(), back.finished.data(), back.notStarted.data());
      for (int i = 1; i + 1 < n; ++i)
        if ((code[places.word[i]] / places.power[i]) % 4 == 2) setBit(secondBack.data(), i);
      ASSERT_EQ(back.finished, s.finished) << "trial " << trial;
      ASSERT_EQ(back.notStarted, s.notStarted) << "trial " << trial;
      ASSERT_EQ(secondBack, second) << "trial " << trial;
      if (n < 3) continue;
      const int a = 1 + static_cast<int>(random() % (n - 2));
      if (hasBit(s.finished.data(), a)) continue;
      if (hasBit(s.notStarted.data(), a))
        clearBit(s.notStarted.data(), a);
      else if (!hasBit(second.data(), a))
        setBit(second.data(), a);
      else
        clearBit(second.data(), a), setBit(s.finished.data(), a);
      std::vector<BitWord> moved(codeWords);
      encodePhasedSets(n, s.finished.data(), s.notStarted.data(), second.data(), moved.data());
      code[places.word[a]] += places.power[a];
      ASSERT_EQ(code, moved) << "activity " << a;
    }
  }
}

// Under three phases: the sets back from the code of base 5, and each
// power added moves one digit up, from not started through the three
// phases to finished.
TEST(StateCode, ThreePhasesDecodeAndMoveOneDigitUp) {
  std::mt19937_64 random(9);
  for (const int n : {3, 29, 30, 56, 57, 62, 92, 122}) {
    SCOPED_TRACE("n " + std::to_string(n));
    const DigitPlaces places = digitPlaces(n, 3);
    for (int trial = 0; trial < 200; ++trial) {
      Sets s = randomState(n, random, trial % 6 < 3 ? 0 : 3 + trial % 3);
      std::vector<BitWord> code(stateCodeWords(n, 3));
      encodeThreePhaseSets(n, s.finished.data(), s.notStarted.data(), code.data());
      Sets back{std::vector<BitWord>(wordsFor(n)), std::vector<BitWord>(wordsFor(n))};
      decodeThreePhaseSets(n, code.data(), back.finished.data(), back.notStarted.data());
      ASSERT_EQ(back.finished, s.finished) << "trial " << trial;
      ASSERT_EQ(back.notStarted, s.notStarted) << "trial " << trial;
      if (n < 3) continue;
      const int a = 1 + static_cast<int>(random() % (n - 2));
      if (!hasBit(s.notStarted.data(), a)) continue;
      for (int step = 1; step <= 4; ++step) {
        code[places.word[a]] += places.power[a];
        decodeThreePhaseSets(n, code.data(), back.finished.data(), back.notStarted.data());
        EXPECT_FALSE(hasBit(back.notStarted.data(), a));
        EXPECT_EQ(hasBit(back.finished.data(), a), step == 4) << "step " << step;
        EXPECT_EQ((code[places.word[a]] / places.power[a]) % 5, static_cast<BitWord>(step));
      }
    }
  }
}

TEST(StateCode, FewerWordsThanTheTwoSets) {
  for (const auto& [n, words] : std::vector<std::pair<int, int>>{
           {32, 1}, {42, 1}, {43, 2}, {62, 2}, {92, 3}, {122, 3}, {123, 4}})
    EXPECT_EQ(stateCodeWords(n), words) << n;
  for (const auto& [n, words] :
       std::vector<std::pair<int, int>>{{32, 1}, {34, 1}, {35, 2}, {62, 2}, {92, 3}, {122, 4}})
    EXPECT_EQ(stateCodeWords(n, 2), words) << "two phases " << n;
  for (const auto& [n, words] : std::vector<std::pair<int, int>>{
           {29, 1}, {30, 2}, {56, 2}, {57, 3}, {62, 3}, {92, 4}, {122, 5}})
    EXPECT_EQ(stateCodeWords(n, 3), words) << "three phases " << n;
}

}  // namespace
}  // namespace srcpsp
