#!/usr/bin/env bash
# The search on long chains: whole-process time and memory of srcpsp-search
# for 20 evaluations (no final chains, 1,000 final runs) on generated
# projects of N activities: a pure chain (one policy), two chains side by
# side, and a chain with an activity beside every hundredth.
#
#   bench/search_long_chains.sh [N...]     (default 200 400 2000)
#
# Environment: BUILD (default build), OUT (default BUILD/long-chains).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=${OUT:-$build/long-chains}
mkdir -p "$out"
sizes=${*:-200 400 2000}
for n in $sizes; do
  python3 - "$out" "$n" <<'PY'
import sys
out, n = sys.argv[1], int(sys.argv[2])
def write(name, succ):
    rows = [f"{n} 1", "10", ""]
    for a in range(n):
        inner = 0 < a < n - 1
        rows.append(" ".join(map(str, [3 if inner else 0, 6 if inner else 0, len(succ[a])]
                                  + [s + 1 for s in sorted(succ[a])])))
    open(f"{out}/{name}{n}.rcp", "w").write("\n".join(rows) + "\n")
def chains(k, side):
    succ = [[] for _ in range(n)]
    length = (n - 2) // k
    for c in range(k):
        first = 1 + c * length
        last = n - 2 if c == k - 1 else first + length - 1
        succ[0].append(first)
        for a in range(first, last): succ[a].append(a + 1)
        succ[last].append(n - 1)
    if side:
        for a in range(100, n - 3, 100):
            succ[a - 1], succ[a], succ[a + 1] = [a, a + 1], [a + 2], [a + 2]
    return succ
write("chain", chains(1, False)); write("twochains", chains(2, False)); write("sides", chains(1, True))
PY
  for shape in chain twochains sides; do
    printf '%-10s %5d  ' "$shape" "$n"
    /usr/bin/time -f '%e s  %M KB' "$build/srcpsp-search" --quiet --budget-evals 20 --final sim \
      --runs 1000 --threads 2 --force --out "$out/$shape$n.csv" "$out/$shape$n.rcp" 2>&1 | tail -1
  done
done
