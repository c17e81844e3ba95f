#!/usr/bin/env bash
# Writes the seed corpora of both fuzz targets into $1/project_reader and
# $1/session: every project file of tests/fixtures and examples/, for the
# session target followed by '|' and a few sets of answers.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
mkdir -p "$out/project_reader" "$out/session"
answers=(
  "0 1 0.5 0.5 q"
  "1 1 0.9 0.1 q"
  "0 1 0 1 q"
  "0 1 x -1 2 0.5 nan 0.25 q"
  "0 1 1e400 0.5"
  "0 99999999999 1"
  "0 1 0.5"
  ""
)
k=0
for file in "$source_dir"/tests/fixtures/*.rcp "$source_dir"/examples/PROJECTS_*/*.RCP; do
  k=$((k + 1))
  cp "$file" "$out/project_reader/seed-$k"
  a=0
  for answer in "${answers[@]}"; do
    a=$((a + 1))
    { cat "$file"; printf '|%s\n' "$answer"; } > "$out/session/seed-$k-$a"
  done
done
