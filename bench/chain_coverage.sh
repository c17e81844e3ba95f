#!/usr/bin/env bash
# The coverage figures of docs/exact-chain.md: srcpsp-batch's compact chains
# (exact, pert, and merged above the dialogue's 100,000 states a level) on the
# data sets at the answers 0.5/0.5, each section into its own result file
# (resumed where it stopped, so that a long section can be run again).
# Needs ../shared/datasets.
#
#   bench/chain_coverage.sh SECTION...
#   j30        all 480 J30 files, exact and pert, at pairs 0.5 and at 0
#   j60        every STEP-th J60 file (default 10), exact within MEMORY
#   j90 j120   every STEP-th file (default 20), merged and exact within MEMORY
#
# Environment: BUILD (default build), THREADS (8), MEMORY (16G), STEP,
# OUT (BUILD/chain-coverage), NICE (10), SPILL (a folder: the chains' levels
# on disk, --spill).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=${OUT:-$build/chain-coverage}
data=../shared/datasets
batch=$PWD/$build/srcpsp-batch
mkdir -p "$out"

every() {  # set step count: the files k = step, 2 step, ... of the set
  local set=$1 step=$2 count=$3
  for ((k = step; k <= count; k += step)); do echo "$data/PROJECTS_$set/${set}_$k.RCP"; done
}

run() {  # name options... -- files...
  local name=$1
  shift
  echo "== $name" >&2
  nice -n "${NICE:-10}" "$batch" --quiet --threads "${THREADS:-8}" --resume --out "$out/$name.csv" \
    "$@" || [[ $? == 1 ]]
}

one_row_at_a_time=(--rows-at-once 1 --memory "${MEMORY:-16G}" --max-states 2000000000
  ${SPILL:+--spill "$SPILL"})

for section in "$@"; do
  case $section in
    j30)
      run j30-pairs0.5 --evaluate exact,pert --pairs 0.5 "$data/PROJECTS_J30"
      run j30-pairs0 --evaluate exact,pert --pairs 0 "$data/PROJECTS_J30" ;;
    j60)
      mapfile -t files < <(every J60 "${STEP:-10}" 480)
      run j60-exact --evaluate exact "${one_row_at_a_time[@]}" "${files[@]}" ;;
    j90 | j120)
      set_name=${section^^}
      mapfile -t files < <(every "$set_name" "${STEP:-20}" $([[ $section == j90 ]] && echo 480 || echo 600))
      run "$section-merged" --evaluate merged "${one_row_at_a_time[@]}" "${files[@]}"
      run "$section-exact" --evaluate exact "${one_row_at_a_time[@]}" "${files[@]}" ;;
    *) echo "unknown section $section (j30, j60, j90 or j120)" >&2; exit 2 ;;
  esac
done
