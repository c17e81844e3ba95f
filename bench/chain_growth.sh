#!/usr/bin/env bash
# How fast the exact chain's levels grow where it does not finish: for each
# sampled J90 and J120 file, the chain at the answers 0.5/0.5 is run with a
# ladder of caps on the states a level may hold; the level at which each cap
# is first exceeded traces the widths' growth (bench/chain_growth.py fits it
# and projects the widest level and the memory it needs). Needs
# ../shared/datasets.
#
#   bench/chain_growth.sh SET...      (j60, j90, j120)
#
# Environment: BUILD (default build), THREADS (4), STEP (20: files k = 20,
# 40, ...), LADDER (1000000 2000000 4000000 8000000 16000000), MEMORY (4G),
# OUT (BUILD/chain-growth), NICE (10). Each cap's rows go into their own file,
# resumed where a run stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=${OUT:-$build/chain-growth}
data=../shared/datasets
batch=$(cd "$build" && pwd)/srcpsp-batch
ladder=${LADDER:-1000000 2000000 4000000 8000000 16000000}
mkdir -p "$out"

for section in "$@"; do
  case $section in
    j60 | j90) count=480 ;;
    j120) count=600 ;;
    *) echo "unknown set $section (j60, j90 or j120)" >&2; exit 2 ;;
  esac
  set_name=${section^^}
  files=()
  for ((k = ${STEP:-20}; k <= count; k += ${STEP:-20})); do
    files+=("$data/PROJECTS_$set_name/${set_name}_$k.RCP")
  done
  for cap in $ladder; do
    echo "== $section exact, at most $cap states a level" >&2
    nice -n "${NICE:-10}" "$batch" --quiet --threads "${THREADS:-4}" --rows-at-once 1 \
      --evaluate exact --max-states "$cap" --memory "${MEMORY:-4G}" --resume \
      --out "$out/$section-exact-$cap.csv" "${files[@]}" || [[ $? == 1 ]]
  done
done
