#!/usr/bin/env bash
# The measurements of "Levels on disk" in docs/exact-chain.md: one file's
# exact chain at the answers 0.5/0.5, in memory and with --spill, each
# under /usr/bin/time -v (wall seconds, the resident peak) beside the row's
# exact_status, figures, exact_bytes (the most the chain held in memory) and
# exact_seconds.
#
#   bench/level_spill.sh FILE [MEMORY]      (default 2G)
#
# Environment: BUILD (default build), THREADS (6), SPILL (a folder, default
# a fresh one under /tmp, removed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
file=$1
memory=${2:-2G}
batch=$PWD/${BUILD:-build}/srcpsp-batch
folder=${SPILL:-$(mktemp -d)}
[[ -n "${SPILL:-}" ]] || trap 'rm -rf "$folder"' EXIT

for mode in memory spill; do
  options=(--quiet --evaluate exact --threads "${THREADS:-6}" --memory "$memory")
  [[ $mode == spill ]] && options+=(--spill "$folder")
  row=$(/usr/bin/time -v -o /dev/stderr "$batch" "${options[@]}" "$file" 2>"$folder.time" || true)
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$folder.time")
  resident=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$folder.time")
  rm -f "$folder.time"
  ROW=$row python3 - "$mode" "$wall" "$resident" <<'PY'
import csv, os, sys
mode, wall, resident = sys.argv[1:4]
lines = [line for line in os.environ["ROW"].splitlines() if not line.startswith("#")]
r = next(csv.DictReader(lines))
print(f"{mode}: {r['exact_status']}, makespan {r['exact_makespan']}, sd {r['exact_sd']}, "
      f"levels {r['exact_levels']}, largest level "
      f"{r['exact_largest_level']}, chain {r['exact_seconds']} s, {r['exact_bytes']} bytes "
      f"in memory; process {wall} wall, {resident} KB resident")
PY
done
