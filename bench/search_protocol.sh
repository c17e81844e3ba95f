#!/usr/bin/env bash
# The literature's protocol in one command: srcpsp-search over every file of
# J30, J60 and J120 at 5,000 and 25,000 schedules, 10 runs per evaluation,
# per policy class, the final policy evaluated by 1,000,000 fresh simulated
# runs; beside them the 60-second search at 1,000 runs per evaluation (class
# ss). Prints the table: mean % above the critical-path length per set,
# budget and class. Needs ../shared/datasets.
#
#   bench/search_protocol.sh [SETS]        (default: j30 j60 j120)
#
# Environment: BUILD (default build), THREADS (6), OUT (BUILD/search-protocol),
# STEP (1: every file; k: every k-th), CLASSES (ss rb), RUNS (1000000),
# LONG (60: the seconds of the long search; 0 leaves it out), NICE (10),
# DURATIONS (exp: the law of --durations; any other's files and table lines
# end in -LAW). The rows are resumed where a run stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
threads=${THREADS:-6}
out=${OUT:-$build/search-protocol}
step=${STEP:-1}
classes=${CLASSES:-ss rb}
runs=${RUNS:-1000000}
long=${LONG:-60}
durations=${DURATIONS:-exp}
law_suffix=$([[ $durations == exp ]] || echo "-$durations")
sets=${*:-j30 j60 j120}
data=../shared/datasets
search=$PWD/$build/srcpsp-search
mkdir -p "$out"

folder_of() { echo "$data/PROJECTS_$(echo "$1" | tr a-z A-Z)"; }

run() {
  local set_name=$1 name=$2
  shift 2
  local folder
  folder=$(folder_of "$set_name")
  local files=()
  while IFS= read -r file; do files+=("$folder/$file"); done < <(
    ls "$folder" | sort -t_ -k2 -n | awk -v step="$step" 'NR % step == 1 % step')
  echo "== $set_name $name: $*" >&2
  nice -n "${NICE:-10}" "$search" --quiet --threads "$threads" --runs "$runs" --final sim \
    --durations "$durations" --out "$out/$set_name-$name$law_suffix.csv" --resume "$@" \
    "${files[@]}" || [[ $? == 1 ]]
}

for set_name in $sets; do
  if [[ ! -d $(folder_of "$set_name") ]]; then
    echo "skipped: $(folder_of "$set_name") is missing (the benchmark data is not available)"
    continue
  fi
  for class in $classes; do
    for budget in 5000 25000; do
      run "$set_name" "$class-$budget" --class "$class" --fitness sim --runs-per-eval 10 \
        --budget-schedules "$budget"
    done
  done
  if [[ $long != 0 ]]; then
    run "$set_name" "ss-${long}s-m1000" --fitness sim --runs-per-eval 1000 --time-limit "$long"
  fi
done

python3 - "$out" $sets <<'PY'
import csv, glob, os, sys
out, sets = sys.argv[1], sys.argv[2:]
print("| set | configuration | projects | schedules/project | search s/project | % above CP |")
print("|---|---|---:|---:|---:|---:|")
for set_name in sets:
    for path in sorted(glob.glob(f"{out}/{set_name}-*.csv")):
        rows = [r for r in csv.DictReader(open(path)) if r["status"] == "ok" and r["gap_cp"]]
        if not rows:
            continue
        name = os.path.basename(path)[len(set_name) + 1:-4]
        mean = lambda key: sum(float(r[key]) for r in rows) / len(rows)
        print(f"| {set_name} | {name} | {len(rows)} | {mean('schedules'):.0f} | "
              f"{mean('search_seconds'):.3f} | {mean('gap_cp'):.2f} |")
PY
