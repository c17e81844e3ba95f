/*
 * Folds the integers of a policy into one 64-bit hash and prints hashes and policies as text. Each
 * list goes in behind its own length, so a number moved from one list to the next changes the
 * words hashed. The overload with a class first reduces the pairs through rulePairs and then calls
 * the plain one, so policies equal after that step share a hash.
 */
#include "experiment/fingerprint.h"

namespace srcpsp {
namespace {

constexpr std::uint64_t fnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

std::uint64_t mixWord(std::uint64_t hash, std::uint32_t word) {
  // Shifting takes the lowest byte first on every machine: 0x0102 goes in as 02, 01, 00, 00.
  for (int b = 0; b < 4; ++b) hash = (hash ^ ((word >> (8 * b)) & 0xFFu)) * fnvPrime;
  return hash;
}

std::uint32_t wordOf(int value) { return static_cast<std::uint32_t>(value); }

}  // namespace

std::uint64_t policyFingerprint(const std::vector<int>& priorityList,
                                const std::vector<SsPair>& ssPairs) {
  std::uint64_t hash = mixWord(fnvOffset, wordOf(static_cast<int>(priorityList.size())));
  for (const int activity : priorityList) hash = mixWord(hash, wordOf(activity));
  hash = mixWord(hash, wordOf(static_cast<int>(ssPairs.size())));
  for (const SsPair& pair : ssPairs)
    hash = mixWord(mixWord(hash, wordOf(pair.first)), wordOf(pair.second));
  return hash;
}

std::uint64_t policyFingerprint(PolicyClass policyClass, const std::vector<int>& priorityList,
                                const std::vector<SsPair>& ssPairs,
                                const std::vector<PrecedenceArc>& arcs) {
  std::uint64_t hash =
      policyFingerprint(priorityList, rulePairs(policyClass, priorityList, ssPairs));
  if (arcs.empty()) return hash;
  // Reached only with arcs: without them the hash has to stay that of the plain overload.
  hash = mixWord(hash, 0xFFFFFFFFu);
  hash = mixWord(hash, wordOf(static_cast<int>(arcs.size())));
  for (const PrecedenceArc& arc : arcs)
    hash = mixWord(mixWord(hash, wordOf(arc.from)), wordOf(arc.to));
  return hash;
}

std::string fingerprintText(std::uint64_t fingerprint) {
  static const char hex[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the right, one digit for four bits, so leading zeros stay: 0x1f gives fourteen
  // zeros and then 1f.
  for (int d = 15; d >= 0; --d, fingerprint >>= 4) text[d] = hex[fingerprint & 0xF];
  return text;
}

std::string policyText(const std::vector<int>& priorityList, const std::vector<SsPair>& ssPairs) {
  std::string text;
  for (const int activity : priorityList) {
    if (!text.empty()) text += ' ';
    text += std::to_string(activity);
  }
  if (!ssPairs.empty()) text += " |";
  for (const SsPair& pair : ssPairs)
    text.append(" (")
        .append(std::to_string(pair.first))
        .append(" - ")
        .append(std::to_string(pair.second))
        .append(1, ')');
  return text;
}

}  // namespace srcpsp
