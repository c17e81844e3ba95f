#!/usr/bin/env bash
# The results table of docs/search.md: srcpsp-search over a data set in
# several configurations, each into its own result file (kept, so that a
# section can be summarised again), then the averages per configuration.
# Needs ../shared/datasets.
#
#   bench/search_results.sh SET [SECTIONS]
#   SET: j30, j60 or j120 (all files of the set; STEP=k takes every k-th)
#   SECTIONS: any of random sim5000 sim25000 exact-equal exact1s sim1s
#             sim1s-m1000 exact1000 sim-equal1000 sim-equal1000-m1000 summary
#             (default: all that apply)
#
# Environment: BUILD (default build), THREADS (8), OUT (BUILD/search-results),
# NICE (10), STEP (1). The exact sections are for J30 only; on J60 and J120
# the chains are cut at MAX_STATES states a level (default 100000), so that
# a chain that does not fit ends at once.
set -euo pipefail
cd "$(dirname "$0")/.."
set_name=${1:?usage: bench/search_results.sh j30|j60|j120 [SECTIONS]}
build=${BUILD:-build}
threads=${THREADS:-8}
out=${OUT:-$build/search-results}
step=${STEP:-1}
data=../shared/datasets
case $set_name in
  j30) folder=$data/PROJECTS_J30 ;;
  j60) folder=$data/PROJECTS_J60 ;;
  j120) folder=$data/PROJECTS_J120 ;;
  *) echo "unknown set $set_name (j30, j60 or j120)" >&2; exit 2 ;;
esac
if [[ ! -d $folder ]]; then
  echo "skipped: $folder is missing (the benchmark data is not available)"
  exit 0
fi
if [[ $set_name == j30 ]]; then
  default="random sim5000 sim25000 exact-equal exact1s sim1s sim1s-m1000 exact1000 sim-equal1000"
  default+=" sim-equal1000-m1000 summary"
  limits=()
else
  default="random sim5000 sim25000 sim1s sim1s-m1000 summary"
  limits=(--max-states "${MAX_STATES:-100000}")
fi
sections=${2:-$default}
mkdir -p "$out"
search=$PWD/$build/srcpsp-search
files=()
while IFS= read -r file; do files+=("$file"); done < <(
  ls "$folder" | sort -t_ -k2 -n | awk -v step="$step" 'NR % step == 1 % step' |
    sed "s|^|$folder/|")

# A configuration's rows into $out/SET-NAME.csv (resumed where it stopped).
run() {
  local name=$1
  shift
  local file=$out/$set_name-$name.csv
  echo "== $set_name $name: $*" >&2
  nice -n "${NICE:-10}" "$search" --quiet --threads "$threads" "${limits[@]}" --out "$file" \
    --resume "$@" "${files[@]}" || [[ $? == 1 ]]
}

# The mean search time per project of a configuration already run.
mean_seconds() {
  python3 -c '
import csv, sys
rows = [r for r in csv.DictReader(open(sys.argv[1])) if r["status"] == "ok"]
print("%.6g" % (sum(float(r["search_seconds"]) for r in rows) / len(rows)))' "$1"
}

for section in $sections; do
  case $section in
    random) run random --method random --budget-evals 100 \
      --fitness "$([[ $set_name == j30 ]] && echo exact || echo sim)" ;;
    sim5000) run sim5000 --fitness sim --budget-schedules 5000 ;;
    sim25000) run sim25000 --fitness sim --budget-schedules 25000 ;;
    exact-equal) run exact-equal --fitness exact \
      --time-limit "$(mean_seconds "$out/$set_name-sim25000.csv")" ;;
    exact1s) run exact1s --fitness exact --time-limit 1 ;;
    sim1s) run sim1s --fitness sim --time-limit 1 ;;
    sim1s-m1000) run sim1s-m1000 --fitness sim --time-limit 1 --runs-per-eval 1000 ;;
    exact1000) run exact1000 --fitness exact --budget-evals 1000 ;;
    sim-equal1000) run sim-equal1000 --fitness sim \
      --time-limit "$(mean_seconds "$out/$set_name-exact1000.csv")" ;;
    sim-equal1000-m1000) run sim-equal1000-m1000 --fitness sim --runs-per-eval 1000 \
      --time-limit "$(mean_seconds "$out/$set_name-exact1000.csv")" ;;
    summary) python3 bench/search_summary.py "$out" "$set_name" ;;
    *) echo "unknown section $section" >&2; exit 2 ;;
  esac
done
