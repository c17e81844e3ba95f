#!/usr/bin/env bash
# The policy classes side by side: srcpsp-search with --class ss, rb, ab and
# pp at the same budget per class. J30 with exact fitness (1,000 exact
# evaluations), its figures exact, beside the optimum of docs/j30-optima.csv;
# J60 and J120 with simulated fitness (25,000 schedules, 10 runs per
# evaluation), the final policy judged by RUNS fresh simulated runs. Prints
# one table: per set and class the mean % above the critical-path length
# and, on J30, above the optimum. Needs ../shared/datasets.
#
#   bench/search_classes.sh [SETS]        (default: j30 j60 j120)
#
# Environment: BUILD (default build), THREADS (6), OUT (BUILD/search-classes),
# STEP (10: every 10th file), CLASSES (ss rb ab pp), RUNS (100000), NICE (10),
# OPTIONS (more options for every search, e.g. "--method genetic").
# The rows are resumed where a run stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
threads=${THREADS:-6}
out=${OUT:-$build/search-classes}
step=${STEP:-10}
classes=${CLASSES:-ss rb ab pp}
runs=${RUNS:-100000}
sets=${*:-j30 j60 j120}
read -r -a options <<<"${OPTIONS:-}"
data=../shared/datasets
search=$(cd "$build" && pwd)/srcpsp-search
mkdir -p "$out"

folder_of() { echo "$data/PROJECTS_$(echo "$1" | tr a-z A-Z)"; }

for set_name in $sets; do
  folder=$(folder_of "$set_name")
  if [[ ! -d $folder ]]; then
    echo "skipped: $folder is missing (the benchmark data is not available)"
    continue
  fi
  files=()
  while IFS= read -r file; do files+=("$folder/$file"); done < <(
    ls "$folder" | sort -t_ -k2 -n | awk -v step="$step" 'NR % step == 1 % step')
  for class in $classes; do
    if [[ $set_name == j30 ]]; then
      budget=(--fitness exact --budget-evals 1000 --final exact)
    else
      budget=(--fitness sim --runs-per-eval 10 --budget-schedules 25000 --final sim)
    fi
    echo "== $set_name $class: ${budget[*]}" >&2
    nice -n "${NICE:-10}" "$search" --quiet --threads "$threads" --runs "$runs" \
      --class "$class" "${budget[@]}" "${options[@]}" --out "$out/$set_name-$class.csv" --resume \
      "${files[@]}" || [[ $? == 1 ]]
  done
done

python3 - "$out" docs/j30-optima.csv "$classes" $sets <<'PY'
import csv, os, sys

out, optima_file, classes, sets = sys.argv[1], sys.argv[2], sys.argv[3].split(), sys.argv[4:]
optima = {}
with open(optima_file) as f:
    for row in csv.DictReader(f):
        optima[row["project"]] = float(row["optimum"])

def rows(path):
    with open(path) as f:
        return list(csv.DictReader(line for line in f if not line.startswith("#")))

def makespan(row):
    return float(row["exact_makespan"] or row["sim_mean"])

print("| set | class | projects | budget | % above CP | % above optimum | within 0.1 % |")
print("|---|---|---:|---|---:|---:|---:|")
for set_name in sets:
    for c in classes:
        path = os.path.join(out, f"{set_name}-{c}.csv")
        if not os.path.exists(path):
            continue
        done = [r for r in rows(path) if r["status"] == "ok"]
        if not done:
            continue
        cp = sum(100 * (makespan(r) / float(r["critical_path"]) - 1) for r in done) / len(done)
        gaps = []
        for r in done:
            name = os.path.basename(r["file"]).rsplit(".", 1)[0]
            if name in optima:
                gaps.append(100 * (makespan(r) / optima[name] - 1))
        budget = "1000 exact evaluations" if set_name == "j30" else "25000 schedules, 10 runs/eval"
        gap = f"{sum(gaps) / len(gaps):.2f} ({len(gaps)})" if gaps else ""
        within = f"{sum(g <= 0.1 for g in gaps)}" if gaps else ""
        print(f"| {set_name} | {c} | {len(done)} | {budget} | {cp:.2f} | {gap} | {within} |")
PY
