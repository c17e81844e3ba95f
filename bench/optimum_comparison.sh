#!/usr/bin/env bash
# The comparison table of docs/optimal.md: on all 480 J30 files, the dialogue's
# policy and 100 random ones (srcpsp-batch, exact chain), the search at 1 s
# and at 1,000 evaluations (srcpsp-search, exact fitness where it fits), each
# against the optimum of bench/optimum_coverage.sh j30 (run that first).
#
#   bench/optimum_comparison.sh && bench/optimum_comparison.py OUT
#
# Environment: BUILD (default build), THREADS (8), OUT (BUILD/optimum-coverage).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=${OUT:-$build/optimum-coverage}
data=../shared/datasets/PROJECTS_J30
threads=${THREADS:-8}
mkdir -p "$out"
"$build/srcpsp-batch" --quiet --threads "$threads" --memory 8G --evaluate exact --policies 101 \
  --force --out "$out/j30-policies.csv" "$data"
"$build/srcpsp-search" --quiet --threads "$threads" --memory 8G --time-limit 1 --runs 1000 \
  --force --out "$out/j30-search-1s.csv" "$data"
"$build/srcpsp-search" --quiet --threads "$threads" --memory 8G --budget-evals 1000 --runs 1000 \
  --force --out "$out/j30-search-1000.csv" "$data"
