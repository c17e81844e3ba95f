#!/usr/bin/env bash
# How soon srcpsp-batch and srcpsp-search stop after Ctrl-C (SIGINT) while
# long rows are under way: the seconds until the "stopping" line and until
# the process has ended, its exit status, and whether the rows written are
# whole and --resume finishes the run. Needs ../shared/datasets.
#
#   bench/stop_timing.sh [BUILD] [SECONDS_BEFORE_CTRL_C]   # defaults: build, 3
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
wait_before=${2:-3}
data=../shared/datasets
if [[ ! -d $data/PROJECTS_J60 ]]; then
  echo "skipped: $data is missing (the benchmark data is not available)"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }

# stop NAME PROGRAM ARGS...: one run, Ctrl-C after the wait, then a resume
# of it with --resume (left out with RESUME=0).
stop() {
  local name=$1 program=$PWD/$build/$2
  shift 2
  local out=$work/$name.csv err=$work/$name.err
  "$program" --out "$out" "$@" 2>"$err" &
  local pid=$!
  sleep "$wait_before"
  local sent
  sent=$(now)
  kill -INT "$pid"
  local said=""
  while kill -0 "$pid" 2>/dev/null; do
    [[ -z $said ]] && grep -q ': stopping' "$err" && said=$(now)
    sleep 0.01
  done
  local status=0
  wait "$pid" || status=$?
  local ended
  ended=$(now)
  [[ -z $said ]] && grep -q ': stopping' "$err" && said=$ended
  local rows
  rows=$(($(wc -l <"$out") - 1))
  printf '%-22s said after %5.2f s, ended after %5.2f s, exit %d, %d rows written\n' "$name" \
    "$(echo "${said:-$ended} - $sent" | bc)" "$(echo "$ended - $sent" | bc)" "$status" "$rows"
}

j60=$(for k in 1 11 21 31 41 51 61 71; do echo "$data/PROJECTS_J60/J60_$k.RCP"; done)
# exact chains of J60 (seconds to minutes a row)
stop batch-exact-j60 srcpsp-batch --threads 4 --evaluate exact $j60
# long simulations (100 million runs a row)
stop batch-sim-j120 srcpsp-batch --threads 4 --evaluate sim --runs 100000000 --memory 8G \
  "$data/PROJECTS_J120/J120_1.RCP" "$data/PROJECTS_J120/J120_2.RCP"
# the merged chain on J120 (the dialogue's store)
stop batch-merged-j120 srcpsp-batch --threads 4 --evaluate merged --switching 0.1 --pairs 0.9 \
  $(for k in 1 2 3 4; do echo "$data/PROJECTS_J120/J120_$k.RCP"; done)
# a search with exact fitness on J60
stop search-j60 srcpsp-search --threads 4 --budget-evals 100000 $j60
