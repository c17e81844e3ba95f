#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each, from the
# seed corpus of the fixtures and examples plus what earlier runs found.
# Fails at the first finding; the input that shows it lands in
# BUILD/fuzz-findings/ and belongs, as a fixture, in the regression tests.
#
#   fuzz/run.sh BUILD SECONDS [more libFuzzer options, e.g. -fork=3]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2

"$source_dir/fuzz/seed_corpus.sh" "$build/fuzz-seeds"
mkdir -p "$build/fuzz-findings"
for target in project_reader session policy_text decision_table result_file command_line; do
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  echo "-- $target: $seconds seconds"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=4096 -timeout=30 \
    -dict="$source_dir/fuzz/fuzz.dict" -artifact_prefix="$build/fuzz-findings/$target-" \
    -print_final_stats=1 "$@" "$corpus" "$build/fuzz-seeds/$target" 2>"$build/fuzz-$target.log" || {
    tail -n 60 "$build/fuzz-$target.log"
    echo "fuzz target $target found a fault; the input is in $build/fuzz-findings/" >&2
    exit 1
  }
  grep -E '^(Done|stat::number_of_executed_units)' "$build/fuzz-$target.log" || true
done
