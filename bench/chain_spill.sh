#!/usr/bin/env bash
# The measurements of srcpsp-chain with and without --spill in docs/cluster.md: one file's
# exact chain at 0.5/0.5 over 1, 2 and 4 ranks on this machine, each rank under
# /usr/bin/time -v (its resident peak), beside the row's exact_status, figures,
# exact_bytes (the largest counted peak of any rank) and exact_seconds, and the whole
# run's wall seconds.
#
#   bench/chain_spill.sh FILE [MEMORY]      (default 2400M, for all ranks together)
#
# Environment: BUILD (default build), THREADS (per rank, 1), RANKS ("1 2 4"), SPILL (a
# folder, default a fresh one under /tmp, removed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
file=$1
memory=${2:-2400M}
chain=$PWD/${BUILD:-build}/srcpsp-chain
folder=${SPILL:-$(mktemp -d)}
times=$(mktemp -d)
trap 'rm -rf "$times"; [[ -n "${SPILL:-}" ]] || rm -rf "$folder"' EXIT
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 TIMES=$times

# Each rank under /usr/bin/time -v, into $TIMES/RANK.
cat > "$times/timed.sh" <<'SCRIPT'
#!/usr/bin/env bash
exec /usr/bin/time -v -o "$TIMES/${OMPI_COMM_WORLD_RANK:-0}" "$@"
SCRIPT
chmod +x "$times/timed.sh"

for n in ${RANKS:-1 2 4}; do
  for mode in memory spill; do
    options=(--evaluate exact --threads "${THREADS:-1}" --memory "$memory")
    [[ $mode == spill ]] && options+=(--spill "$folder")
    start=$(date +%s.%N)
    row=$(mpirun --oversubscribe -np "$n" -x TIMES "$times/timed.sh" "$chain" "${options[@]}" \
      "$file")
    wall=$(echo "$(date +%s.%N) - $start" | bc)
    resident=$(for r in $(seq 0 $((n - 1))); do
      sed -n 's/.*Maximum resident set size (kbytes): //p' "$times/$r"; done | paste -sd/)
    ROW=$row python3 - "$n" "$mode" "$wall" "$resident" <<'PY'
import csv, os, sys
n, mode, wall, resident = sys.argv[1:5]
r = next(csv.DictReader(os.environ["ROW"].splitlines()))
print(f"{n} ranks, {mode}: {r['exact_status']}, makespan {r['exact_makespan']}, "
      f"sd {r['exact_sd']}, states {r['exact_states']}, largest level {r['exact_largest_level']}, "
      f"chain {float(r['exact_seconds']):.1f} s, {r['exact_bytes']} bytes (largest rank); "
      f"run {float(wall):.1f} s wall, {resident} KB resident per rank")
PY
  done
done
