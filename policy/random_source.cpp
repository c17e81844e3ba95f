#include "policy/random_source.h"

namespace srcpsp {

// One draw is the affine map x -> a x + c (mod 2^32); k draws compose it k
// times, built from the squares of the map.
void skipDraws(RandomSource& source, std::uint64_t draws) {
  std::uint32_t multiplier = 1, increment = 0;  // the map of the draws so far
  std::uint32_t stepMultiplier = randomMultiplier, stepIncrement = randomIncrement;
  for (; draws > 0; draws >>= 1) {
    if (draws & 1) {
      multiplier *= stepMultiplier;
      increment = increment * stepMultiplier + stepIncrement;
    }
    stepIncrement = stepIncrement * stepMultiplier + stepIncrement;
    stepMultiplier *= stepMultiplier;
  }
  source.state = source.state * multiplier + increment;
}

}  // namespace srcpsp
