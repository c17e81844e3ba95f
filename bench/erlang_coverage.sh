#!/usr/bin/env bash
# The Erlang table of docs/durations.md: srcpsp-batch's exact chain under
# erlang:2 and erlang:3 (and exp beside them) with the dialogue's policy at
# the answers 0.5/0.5, one row at a time within MEMORY, each law and set into
# its own result file (resumed where it stopped). Needs ../shared/datasets.
#
#   bench/erlang_coverage.sh SECTION...
#   j30   all 480 J30 files
#   j60   every STEP-th J60 file (default 40)
#   then: bench/erlang_summary.py OUT
#
# Environment: BUILD (default build), THREADS (6), MEMORY (4G), STEP,
# LAWS ("exp erlang:2 erlang:3"), OUT (BUILD/erlang-coverage), NICE (10).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${BUILD:-build}")
out=${OUT:-$build/erlang-coverage}
data=../shared/datasets
mkdir -p "$out"

run() {  # name law files...
  local name=$1 law=$2
  shift 2
  echo "== $name" >&2
  nice -n "${NICE:-10}" "$build/srcpsp-batch" --quiet --threads "${THREADS:-6}" --resume \
    --out "$out/$name.csv" --evaluate exact --pairs 0.5 --durations "$law" --rows-at-once 1 \
    --memory "${MEMORY:-4G}" --max-states 2000000000 "$@" || [[ $? == 1 ]]
}

for section in "$@"; do
  case $section in
    j30)
      for law in ${LAWS:-exp erlang:2 erlang:3}; do run "j30-${law/:/}" "$law" "$data/PROJECTS_J30"; done ;;
    j60)
      files=()
      for ((k = ${STEP:-40}; k <= 480; k += ${STEP:-40})); do files+=("$data/PROJECTS_J60/J60_$k.RCP"); done
      for law in ${LAWS:-exp erlang:2 erlang:3}; do run "j60-${law/:/}" "$law" "${files[@]}"; done ;;
    *) echo "unknown section $section (j30 or j60)" >&2; exit 2 ;;
  esac
done
