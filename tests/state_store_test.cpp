/*
 * Tests the state store on its own, with finished sets of three words and no project behind them.
 * A set is copied into the next free slot and then counted by appendState; findState must
 * afterwards give the slot that the plain scanState gives, or -1. resetLevel empties a buffer and
 * makes it the indexed one, so it has to come before a level is filled. The last tests cover the
 * memory budget, first on the store and then through a session.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "app/session.h"
#include "evaluation/state_store.h"
#include "tests/test_support.h"

namespace srcpsp {
namespace {

constexpr int activities = 40;  // three words, the last one partly used
constexpr int blocks = 3;

std::unique_ptr<StateStore> makeStore(int capacity) {
  auto store = std::make_unique<StateStore>();
  // EXPECT rather than ASSERT, since a failing ASSERT returns without a value and does not compile
  // in a function that returns one.
  EXPECT_EQ(createStateStore(*store, activities, 2, blocks, capacity, 1ull << 32),
            StoreCreation::created);
  return store;
}

using Set = std::vector<SetWord>;

// Writes set into the next slot of buffer and counts it.
bool appendSet(StateStore& store, int buffer, const Set& set) {
  // appendState is not given the set, so the set must already be in the slot at stateCount when it
  // is called. The result is false once that slot was the last.
  const int slot = store.level[buffer].stateCount;
  copyFrom(finishedSetOf(store, buffer, slot), set.data(), blocks);
  return appendState(store, buffer);
}

// Sets that often share their first words: many differ only in the last.
Set randomSet(std::mt19937& random) {
  std::uniform_int_distribution<SetWord> word(0, 0xFFFF), few(0, 3);
  Set set(blocks);
  set[0] = few(random);
  // The first word has four possible values and the second is 1 in about three of four cases, so a
  // lookup often has to compare the last word.
  set[1] = few(random) == 0 ? word(random) : 1;
  // 40 activities leave 40 - 2 * 16 = 8 for the last word.
  set[2] = word(random) & 0xFF;
  return set;
}

void expectLookupsAgree(const StateStore& store, int buffer, const std::vector<Set>& queries) {
  // A failed ASSERT leaves this helper only; the calling test goes on.
  for (const Set& q : queries)
    ASSERT_EQ(findState(store, buffer, q.data()), scanState(store, buffer, q.data()))
        << q[0] << " " << q[1] << " " << q[2];
}

// Fills a level with distinct sets and asks for stored sets, the same sets
// with the last word changed, and fresh random sets.
void fillAndCompare(StateStore& store, int buffer, std::mt19937& random, int states) {
  std::vector<Set> stored;
  while (static_cast<int>(stored.size()) < states) {
    const Set set = randomSet(random);
    // Duplicates are dropped by the plain scan, not by the index under test, so each stored set
    // has exactly one right slot.
    if (scanState(store, buffer, set.data()) >= 0) continue;
    ASSERT_TRUE(appendSet(store, buffer, set));
    stored.push_back(set);
  }
  std::vector<Set> queries = stored;
  for (Set set : stored) {
    // Flipping one of bits 0 to 7 may hit another stored set; bits 8 to 15 lie beyond activity 39
    // and give a set that is not stored.
    set[blocks - 1] ^= 1u << (random() % 16);
    queries.push_back(set);
    queries.push_back(randomSet(random));
  }
  expectLookupsAgree(store, buffer, queries);
}

TEST(StateStore, IndexedLookupFindsTheSlotOfThePlainScan) {
  std::mt19937 random(12345);
  auto store = makeStore(4096);
  for (int level = 0; level < 6; ++level) {
    SCOPED_TRACE(level);
    // The buffers alternate as in a generation, so from the third round on a buffer still has old
    // sets in its slots when it is filled again.
    const int filling = level % 2;
    resetLevel(*store, filling);
    // The levels grow from 300 to 3100 states. The last has 4095, one below the capacity, because
    // the append that fills a level returns false and would fail the assertion in fillAndCompare.
    fillAndCompare(*store, filling, random, level == 5 ? 4095 : 300 + 700 * level);
  }
}

TEST(StateStore, ResetLevelForgetsTheStatesButKeepsTheSlots) {
  std::mt19937 random(7);
  auto store = makeStore(64);
  resetLevel(*store, 1);
  std::vector<Set> stored;
  for (int i = 0; i < 40; ++i) {
    stored.push_back(Set{1u, static_cast<SetWord>(i), 5u});
    ASSERT_TRUE(appendSet(*store, 1, stored.back()));
  }
  ASSERT_EQ(findState(*store, 1, stored[17].data()), 17);
  resetLevel(*store, 1);
  EXPECT_EQ(store->level[1].stateCount, 0);
  for (const Set& s : stored) EXPECT_EQ(findState(*store, 1, s.data()), -1);
  // The old words are still in the slot, so the misses above come from the reset count and index,
  // not from erased memory.
  EXPECT_TRUE(equals(finishedSetOf(*store, 1, 0), stored[0].data(), blocks));
  // The next level writes the same slots with other sets.
  ASSERT_TRUE(appendSet(*store, 1, stored[30]));
  EXPECT_EQ(findState(*store, 1, stored[30].data()), 0);
  EXPECT_EQ(findState(*store, 1, stored[0].data()), -1);
  // The buffer processed (not indexed) is searched by scanning.
  resetLevel(*store, 0);
  EXPECT_EQ(findState(*store, 1, stored[30].data()), 0);
  EXPECT_EQ(findState(*store, 1, stored[1].data()), -1);
}

TEST(StateStore, AppendReportsTheLevelFullAtCapacity) {
  auto store = makeStore(3);
  resetLevel(*store, 0);
  EXPECT_TRUE(appendSet(*store, 0, Set{1, 0, 0}));
  EXPECT_TRUE(appendSet(*store, 0, Set{2, 0, 0}));
  // False means that the level is now full, not that the state was refused: the count below
  // includes it.
  EXPECT_FALSE(appendSet(*store, 0, Set{3, 0, 0}));
  EXPECT_EQ(store->level[0].stateCount, 3);
}

TEST(StateStore, RefusesAStoreBeyondTheBudget) {
  const std::uint64_t bytes = stateStoreBytes(32, 4, 2, dialogueMaxStates);
  EXPECT_GT(bytes, 2ull * dialogueMaxStates * 304) << "at least the fields of every slot";
  StateStore refused, made;
  // The limit is inclusive: one byte short is refused, the exact size is accepted.
  EXPECT_EQ(createStateStore(refused, 32, 4, 2, dialogueMaxStates, bytes - 1),
            StoreCreation::tooLarge);
  EXPECT_EQ(createStateStore(made, 32, 4, 2, dialogueMaxStates, bytes), StoreCreation::created);
}

TEST(StateStore, SessionEndsWithAMessageWhenTheStoreDoesNotFit) {
  std::istringstream in("0 1 0.5 0.5 q\n");
  std::ostringstream out;
  Console console{in, out};
  SessionSettings settings;
  settings.dataRoot = testing::sourceDir() + "/examples";
  // Shown as 1 MB in the message. The size needed is left out of the checks, which match the text
  // on either side of it.
  settings.memoryBudget = 1000000;
  EXPECT_EQ(runSession(console, settings), fatalExitStatus);
  const std::string text = out.str();
  EXPECT_NE(text.find("\nThe project is too large for memory: the exact evaluation needs "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" MB, more than the 1 MB available.\nPress any key to quit..."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("switches"), std::string::npos) << "stops before the policy questions";
}

}  // namespace
}  // namespace srcpsp
