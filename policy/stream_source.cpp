/*
 * Derives a policy's 64-bit stream key by hashing its identifying values in a fixed order and then
 * mixing the result. Changing the order, the widths or a constant changes the keys, and with them
 * the draws and durations that follow from them.
 */
#include "policy/stream_source.h"

#include <bit>

namespace srcpsp {
namespace {

constexpr std::uint64_t fnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

std::uint64_t mixBytes(std::uint64_t hash, const void* data, std::size_t size) {
  const unsigned char* byte = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ byte[i]) * fnvPrime;
  return hash;
}

// Little-endian bytes of the word, whatever the machine's order.
std::uint64_t mixWord(std::uint64_t hash, std::uint64_t word) {
  unsigned char bytes[8];
  for (int b = 0; b < 8; ++b) bytes[b] = static_cast<unsigned char>(word >> (8 * b));
  return mixBytes(hash, bytes, 8);
}

std::uint64_t splitMix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

StreamKey streamKey(std::uint64_t seed, std::string_view fileName, double switchingParameter,
                    double pairParameter, int policy) {
  std::uint64_t hash = mixWord(fnvOffset, seed);
  // The length goes in before the bytes, so the hash input shows where the name ends and the
  // parameters begin.
  hash = mixWord(hash, fileName.size());
  hash = mixBytes(hash, fileName.data(), fileName.size());
  // Adding 0.0 turns -0.0 into +0.0, whose bits differ although the two compare equal, so equal
  // answers give equal keys.
  hash = mixWord(hash, std::bit_cast<std::uint64_t>(switchingParameter + 0.0));
  hash = mixWord(hash, std::bit_cast<std::uint64_t>(pairParameter + 0.0));
  hash = mixWord(hash, static_cast<std::uint64_t>(policy));
  const std::uint64_t mixed = splitMix(hash);
  return StreamKey{{static_cast<std::uint32_t>(mixed), static_cast<std::uint32_t>(mixed >> 32)}};
}

}  // namespace srcpsp
