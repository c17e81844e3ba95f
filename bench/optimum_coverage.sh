#!/usr/bin/env bash
# The figures of docs/optimal.md: srcpsp-batch's evaluator optimal over a data
# set, the whole process measured by /usr/bin/time -v (wall, CPU, peak
# resident memory), the rows into OUT/SECTION.csv and the measure into
# OUT/SECTION.time. Needs ../shared/datasets.
#
#   bench/optimum_coverage.sh SECTION...
#   j30   all 480 J30 files, THREADS threads, rows side by side
#   j60   the J60 files FIRST, FIRST + STEP, ... up to LAST (default every file,
#         1 to 480), one file at a time over THREADS threads within MEMORY
#         (resumed where it stopped)
#
# Environment: BUILD (default build), THREADS (16), MEMORY (16G), FIRST, LAST, STEP,
# OUT (BUILD/optimum-coverage), NICE (10).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=${OUT:-$build/optimum-coverage}
data=../shared/datasets
batch=$PWD/$build/srcpsp-batch
mkdir -p "$out"

measure() {  # name options...
  local name=$1
  shift
  echo "== $name" >&2
  nice -n "${NICE:-10}" /usr/bin/time -v -o "$out/$name.time" "$batch" --quiet \
    --threads "${THREADS:-16}" --memory "${MEMORY:-16G}" --evaluate optimal "$@" || [[ $? == 1 ]]
}

for section in "$@"; do
  case $section in
    j30)
      measure j30 --force --out "$out/j30.csv" "$data/PROJECTS_J30" ;;
    j60)
      files=()
      for ((k = ${FIRST:-1}; k <= ${LAST:-480}; k += ${STEP:-1})); do files+=("$data/PROJECTS_J60/J60_$k.RCP"); done
      measure j60 --rows-at-once 1 --resume --out "$out/j60.csv" "${files[@]}" ;;
    *) echo "unknown section $section" >&2; exit 2 ;;
  esac
done
