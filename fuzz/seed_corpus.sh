#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into $1/project_reader,
# $1/session and $1/policy_text: every project file of tests/fixtures and
# examples/, for the session target followed by '|' and a few sets of
# answers; policy texts for the example J30_1, of the class and not; two
# decision tables ($1/decision_table), one whole and one broken.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
mkdir -p "$out/project_reader" "$out/session" "$out/policy_text" "$out/decision_table"
printf 'srcpsp optimal decisions 1\nproject x\nactivities 5\noptimum 3.5 1.25\ndecisions 2\n0000000000000001 0000000000000000 0000000000000006\n0000000000000003 0000000000000004 0000000000000008\n' > "$out/decision_table/seed-1"
printf 'srcpsp optimal decisions 1\nproject x\nactivities 5\noptimum 3.5 1.25\ndecisions 1\n1 0 zz\n' > "$out/decision_table/seed-2"
policies=(
  "0 5 4 3 2 7 1 6 | (1 - 6)"
  "0 1 2 3 4 5 6 7"
  "0 1 2 3 4 5 6 7 | (1 - 3) (2 - 4)"
  "0 5 4 3 2 7 1 | (6 - 1)"
  "0 5 4 3 2 7 1 6 | (1 - 6) (1 - 6)"
  "7 6 5 4 3 2 1 0 |"
  "0 5 4 3 2 7 1 6 | (1 -"
)
p=0
for policy in "${policies[@]}"; do
  p=$((p + 1))
  printf '%s' "$policy" > "$out/policy_text/seed-$p"
done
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
