#!/usr/bin/env bash
# What the machine itself gives N threads, beside what the exact chain gets from them
# (docs/exact-chain.md, "A level over threads"): N copies of a loop that stays in its
# registers, then of a dependent chain of random reads over 4 MB (which fits the shared
# last-level cache alone, not N times) and over 64 MB (memory), each against one copy;
# then, with a file, its exact chain at 0.5/0.5 on 1 and on N threads. A copy that takes
# s times as long when N run at once leaves N / s as the most N threads can give such work.
#
#   bench/machine_scaling.sh [FILE]
#
# Environment: BUILD (default build), COPIES (14), MEMORY (the chain's, 3G).
set -euo pipefail
cd "$(dirname "$0")/.."
copies=${COPIES:-14}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/loads.cpp" <<'CPP'
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>
// loads compute | loads chase BYTES
int main(int argc, char** argv) {
  std::uint64_t x = 1;
  if (argc == 2) {
    for (std::uint64_t i = 0; i < 1500000000u; ++i) x = (x * 6364136223846793005u + 1) ^ (x >> 17);
    return std::printf("%d\n", static_cast<int>(x & 1)) < 0;
  }
  const std::size_t n = std::strtoull(argv[2], nullptr, 10) / 8;
  std::vector<std::uint64_t> next(n);
  std::iota(next.begin(), next.end(), 0);
  for (std::size_t i = n - 1; i > 0; --i) {  // one cycle through every slot (Sattolo)
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::swap(next[i], next[x % i]);
  }
  std::uint64_t at = 0;
  for (long k = 0; k < 40000000; ++k) at = next[at];
  return std::printf("%d\n", static_cast<int>(at & 1)) < 0;
}
CPP
c++ -O2 -std=c++20 "$work/loads.cpp" -o "$work/loads"

seconds() { /usr/bin/time -f %e -o "$work/time" "$@" > /dev/null; cat "$work/time"; }
together() {
  local i
  for ((i = 0; i < copies; ++i)); do "$work/loads" "$@" > /dev/null & done
  wait
}
printf '%-28s %10s %10s %10s\n' load "1 copy" "$copies copies" "slower by"
for load in "compute" "chase 4000000" "chase 64000000"; do
  # shellcheck disable=SC2086
  one=$(seconds "$work/loads" $load)
  # shellcheck disable=SC2086
  all=$(seconds bash -c "$(declare -f together); copies=$copies work=$work together $load")
  printf '%-28s %10s %10s %10.2f\n' "$load" "$one" "$all" "$(echo "$all / $one" | bc -l)"
done

[[ $# -ge 1 ]] || exit 0
batch=$PWD/${BUILD:-build}/srcpsp-batch
for threads in 1 "$copies"; do
  /usr/bin/time -f "%e %U" -o "$work/time" "$batch" --quiet --evaluate exact \
    --memory "${MEMORY:-3G}" --threads "$threads" "$1" > /dev/null 2>&1
  read -r wall user < "$work/time"
  printf 'exact chain, %2d threads: %6s s wall, %6s s processor\n' "$threads" "$wall" "$user"
done
