#!/usr/bin/env bash
# Throughput of srcpsp-batch against the dialogue run once per project in a
# shell loop, its parallel efficiency over rows, the peak memory of a J120
# batch and the time of a whole J30 answer grid. Needs ../shared/datasets.
#
#   bench/batch_throughput.sh [BUILD] [SECTIONS]     # BUILD defaults to build
#   SECTIONS: any of loop1m loop10k efficiency memory grid (default: all)
#
# The loop with 10,000 runs uses a dialogue built with
# -DSRCPSP_SIMULATION_RUNS=10000 (in BUILD-runs10000, made here once).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
sections=${2:-"loop1m loop10k efficiency memory grid"}
data=../shared/datasets
if [[ ! -d $data/PROJECTS_J30 ]]; then
  echo "skipped: $data is missing (the benchmark data is not available)"
  exit 0
fi
batch=$PWD/$build/srcpsp-batch
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# wall seconds, CPU seconds, peak resident kilobytes of a command
measure() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" > /dev/null 2> "$work/err" || true
  read -r wall user system peak < "$work/time"
  cpu=$(echo "$user + $system" | bc)
}

# The dialogue once per J30 project at 0.5/0.5, from the data folder; prints
# each project's simulated mean.
dialogue_loop() {
  local program=$1
  (cd "$data" && for k in $(seq 1 480); do
     printf '0\n%d\n0.5\n0.5\nq\n' "$k" | "$program" | sed -n 's/^MAKESPAN (SIM)   : //p'
   done) > "$work/loop.txt"
}

# The batch's simulated means at 6 significant digits, in project order.
batch_means() {
  python3 - "$1" <<'PY' > "$work/batch.txt"
import csv, sys
rows = {int(r["file"].rsplit("_", 1)[1].split(".")[0]): r for r in csv.DictReader(open(sys.argv[1]))}
for k in range(1, 481):
    print("%g" % float(rows[k]["sim_mean"]))
PY
}

compare_loop() {  # runs, dialogue program
  local runs=$1 program=$2
  local start loop_wall
  start=$(date +%s.%N)
  dialogue_loop "$program"
  loop_wall=$(echo "$(date +%s.%N) - $start" | bc)
  measure "$batch" --quiet --runs "$runs" --out "$work/j30.csv" --force "$data/PROJECTS_J30"
  batch_means "$work/j30.csv"
  local same="same numbers"
  cmp -s "$work/loop.txt" "$work/batch.txt" || same="NUMBERS DIFFER"
  printf '%-10s loop %7.1f s %6.1f rows/s | batch (%d threads) %7.1f s %6.1f rows/s | %.2fx | %s\n' \
    "$runs" "$loop_wall" "$(echo "480 / $loop_wall" | bc -l)" "$cores" "$wall" \
    "$(echo "480 / $wall" | bc -l)" "$(echo "$loop_wall / $wall" | bc -l)" "$same"
}

for section in $sections; do
  case $section in
    loop1m)
      echo "== J30 at 0.5/0.5, 1,000,000 runs: the dialogue in a loop against the batch"
      compare_loop 1000000 "$PWD/$build/srcpsp" ;;
    loop10k)
      echo "== J30 at 0.5/0.5, 10,000 runs"
      if [[ ! -x $build-runs10000/srcpsp ]]; then
        cmake -S . -B "$build-runs10000" -G Ninja -DSRCPSP_SIMULATION_RUNS=10000 \
          -DSRCPSP_TESTS=OFF -DSRCPSP_BENCH=OFF > /dev/null
        cmake --build "$build-runs10000" -j 4 --target srcpsp > /dev/null
      fi
      compare_loop 10000 "$PWD/$build-runs10000/srcpsp" ;;
    efficiency)
      echo "== parallel efficiency over rows: J30 at 0.5/0.5 and 0.2/0.8, 100,000 runs"
      args=(--quiet --runs 100000 --switching 0.5,0.2 --pairs 0.5,0.8 --out "$work/e.csv" --force
            "$data/PROJECTS_J30")
      measure "$batch" --threads 1 "${args[@]}"
      one=$wall
      measure "$batch" --threads "$cores" "${args[@]}"
      obtained=$(echo "$cpu / $wall" | bc -l)
      speedup=$(echo "$one / $wall" | bc -l)
      printf '1 thread %.1f s, %d threads %.1f s: %.2fx faster; cores obtained %.1f; efficiency %.2f of them\n' \
        "$one" "$cores" "$wall" "$speedup" "$obtained" "$(echo "$speedup / $obtained" | bc -l)" ;;
    memory)
      echo "== peak memory of a J120 batch at 0.5/0.5, 1,000 runs, all $cores workers"
      measure "$batch" --quiet --runs 1000 --out "$work/j120.csv" --force "$data/PROJECTS_J120"
      overflows=$(grep -c ',overflow,' "$work/j120.csv" || true)
      printf '%.1f s, peak resident %.0f MB (%s of 600 rows overflow the merged chain)\n' \
        "$wall" "$(echo "$peak / 1000" | bc -l)" "$overflows" ;;
    grid)
      echo "== whole J30 grid: 480 x 5 x 5 answers (0.1:0.9:0.2), one policy, 10,000 runs"
      measure "$batch" --quiet --runs 10000 --switching 0.1:0.9:0.2 --pairs 0.1:0.9:0.2 \
        --out "$work/grid.csv" --force "$data/PROJECTS_J30"
      printf '12,000 rows in %.1f s, %.0f rows/s, CPU %.0f s\n' "$wall" "$(echo "12000 / $wall" | bc -l)" "$cpu" ;;
  esac
done
