#!/usr/bin/env bash
# ctest entry cluster_parallel: runs the test batch as 4 shards through
# examples/parallel/run-shards.sh (GNU parallel) and compares the merged rows with an
# unsharded run; then checks that a failing shard fails the script and writes no output.
#   tests/cluster/parallel-test.sh SRCPSP_BATCH
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
batch=$(realpath "${1:?usage: parallel-test.sh SRCPSP_BATCH}")

skip_unless have_tools parallel -- "GNU parallel missing (apt-get install parallel)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SRCPSP_BATCH=$batch
run_shards=$source_dir/examples/parallel/run-shards.sh

"$batch" "${batch_arguments[@]}" --out "$work/reference.csv"
"$run_shards" 4 "$work/merged.csv" "${batch_arguments[@]}" || fail "run-shards.sh failed"
[[ ! -e $work/merged.csv.shards ]] || fail "the shards were not removed after the merge"
check_merged "$work/reference.csv" "$work/merged.csv"

broken_input "$work/broken.RCP"
if "$run_shards" 4 "$work/failing.csv" "${batch_arguments[@]}" "$work/broken.RCP"; then
  fail "a shard failed on a broken project file, yet run-shards.sh succeeded"
fi
[[ ! -e $work/failing.csv ]] || fail "a shard failed, yet the merged output was written"
[[ -d $work/failing.csv.shards ]] || fail "the shards of the failed run were not kept"
echo "ok: a failing shard fails run-shards.sh and writes no merged output"
