#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "project/bit_words.h"
#include "simulation/run_tables.h"

// The eligible set of a simulated run, in the forms of KernelChoice::eligible:
// bit p stands for the activity at list position p.
namespace srcpsp::kernel {

// Visits the set as it stands, lowest position first; a true answer
// removes the position.
template <class Visit>
void visitMembers(std::uint64_t* words, int count, Visit&& visit) {
  for (int w = 0; w < count; ++w)
    for (std::uint64_t rest = words[w]; rest != 0; rest &= rest - 1)
      if (visit(64 * w + std::countr_zero(rest))) words[w] ^= rest & -rest;
}

// The eligible set of up to 64 * Words activities, held in registers for
// the run.
template <int Words>
struct FixedWords {
  static constexpr EligibleForm form = Words == 1 ? EligibleForm::oneWord : EligibleForm::twoWords;
  std::uint64_t bits[Words];
  FixedWords(const RunTables& t, unsigned char* image) {
    std::memcpy(bits, image + t.layout.eligibleBits, sizeof(bits));
  }
  void insert(unsigned position, bool member) {
    for (int w = 0; w < Words; ++w)
      bits[w] |= std::uint64_t(member & (position / 64 == unsigned(w))) << (position % 64);
  }
  int first() const { return firstBit(bits, Words); }
  template <class Visit>
  void pass(Visit&& visit) {
    visitMembers(bits, Words, visit);
  }
};

// Any number of activities, in the image.
struct Words {
  static constexpr EligibleForm form = EligibleForm::anyWords;
  std::uint64_t* words;
  int count;
  Words(const RunTables& t, unsigned char* image)
      : words(imagePart<std::uint64_t>(image, t.layout.eligibleBits)), count(t.eligibleWords) {}
  void insert(unsigned position, bool member) {
    words[position / 64] |= std::uint64_t{member} << (position % 64);
  }
  int first() const { return firstBit(words, count); }
  template <class Visit>
  void pass(Visit&& visit) {
    visitMembers(words, count, visit);
  }
};

template <class Eligible>
constexpr int wordsOf = 1;
template <int Words>
constexpr int wordsOf<FixedWords<Words>> = Words;

}  // namespace srcpsp::kernel
