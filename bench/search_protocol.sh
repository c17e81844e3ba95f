#!/usr/bin/env bash
# The literature's protocol in one command: srcpsp-search over the files of
# J30, J60 and J120 at 5,000 and 25,000 schedules, 10 runs per evaluation,
# per policy class and method, the final policy evaluated by 1,000,000 fresh
# simulated runs; beside them the 60-second search at 1,000 runs per
# evaluation (class ss, the local search). Prints the table: mean % above
# the critical-path length per set, class, method and budget, then per set
# the same on the files every configuration ran, side by side. Needs
# ../shared/datasets.
#
#   bench/search_protocol.sh [SETS]        (default: j30 j60 j120)
#
# Environment: BUILD (default build), THREADS (6), OUT (BUILD/search-protocol),
# STEP (1: every file; k: every k-th, the first, the (k+1)-th, ...),
# CLASSES (the names of the class table below; default all), METHODS (the
# same for the methods), BUDGETS (5000 25000), RUNS_PER_EVAL (10; any other
# count's files and table lines name it: 250000-m40), RUNS (1000000), LONG (60: the
# seconds of the long search; 0 leaves it out), OPTIONS (more options for
# every search), NICE (10), DURATIONS (exp: the law of --durations; any
# other's files and table lines end in -LAW). The rows are resumed where a
# run stopped.
set -euo pipefail
cd "$(dirname "$0")/.."

# The policy classes: a name, then the options that search it. One a line.
class_table='
ss  --class ss
rb  --class rb
ab  --class ab
pp  --class pp
'
# The methods: a name, then its options. One a line.
method_table='
genetic  --method genetic
local    --method local
'

build=${BUILD:-build}
threads=${THREADS:-6}
out=${OUT:-$build/search-protocol}
step=${STEP:-1}
budgets=${BUDGETS:-5000 25000}
runs_per_eval=${RUNS_PER_EVAL:-10}
count_suffix=$([[ $runs_per_eval == 10 ]] || echo "-m$runs_per_eval")
runs=${RUNS:-1000000}
long=${LONG:-60}
read -r -a options <<<"${OPTIONS:-}"
durations=${DURATIONS:-exp}
law_suffix=$([[ $durations == exp ]] || echo "-$durations")
sets=${*:-j30 j60 j120}
data=../shared/datasets
search=$(cd "$build" && pwd)/srcpsp-search
mkdir -p "$out"

names() { awk 'NF { print $1 }' <<<"$1"; }
options_of() { awk -v name="$2" '$1 == name { $1 = ""; print }' <<<"$1"; }
classes=${CLASSES:-$(names "$class_table")}
methods=${METHODS:-$(names "$method_table")}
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
    --durations "$durations" --out "$out/$set_name-$name$law_suffix.csv" --resume \
    "${options[@]}" "$@" "${files[@]}" || [[ $? == 1 ]]
}

for set_name in $sets; do
  if [[ ! -d $(folder_of "$set_name") ]]; then
    echo "skipped: $(folder_of "$set_name") is missing (the benchmark data is not available)"
    continue
  fi
  for class in $classes; do
    for method in $methods; do
      for budget in $budgets; do
        # shellcheck disable=SC2046
        run "$set_name" "$class-$method-$budget$count_suffix" \
          $(options_of "$class_table" "$class") $(options_of "$method_table" "$method") \
          --fitness sim --runs-per-eval "$runs_per_eval" --budget-schedules "$budget"
      done
    done
  done
  if [[ $long != 0 ]]; then
    run "$set_name" "ss-local-${long}s-m1000" --class ss --method local --fitness sim \
      --runs-per-eval 1000 --time-limit "$long"
  fi
done

python3 bench/protocol_table.py "$out" $sets
