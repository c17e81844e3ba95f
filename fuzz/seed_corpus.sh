#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into $1/project_reader,
# $1/session, $1/policy_text, $1/result_file and $1/command_line: every
# project file of tests/fixtures and examples/, for the session target
# followed by '|' and a few sets of answers; policy texts for the example
# J30_1, of the class and not; the result files of tests/fixtures/results and
# two whole ones (a first byte 0: read as rows, 1: as a trace); command lines
# of the tests (a first byte 0: srcpsp-batch, 1: srcpsp-search; the
# arguments separated by NUL bytes); two decision tables ($1/decision_table),
# one whole and one broken.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
mkdir -p "$out/project_reader" "$out/session" "$out/policy_text" "$out/result_file" \
  "$out/command_line" "$out/decision_table"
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
  "rb: 0 1 2 3 4 5 6 7"
  "ab: 0 1 2 3 4 5 6 7"
  "ab: 0 4 1 2 3 5 6 7"
  "pp: 0 1 2 3 4 5 6 7 | (1 -> 3) (4 -> 2)"
  "pp: 0 1 2 3 4 5 6 7 | (1 -> 3) (3 -> 1)"
  "pp: 0 1 2 3 4 5 6 7 | (1 - 3)"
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

k=0
for file in "$source_dir"/tests/fixtures/results/*; do
  k=$((k + 1))
  { printf '\0'; cat "$file"; } > "$out/result_file/seed-$k"
done
settings='# {"settings":{"program":"srcpsp-batch","version":"1","seed":"1"}}'
{ printf '\0%s\nfile,switching,pairs,policy,status,message\n' "$settings"
  printf 'a.rcp,0.5,0.5,0,ok,\n"x\ny, ""z"".rcp",0.25,1,3,error,"a, b"\nbad.rcp,,,,error,why\n'
  printf 'c.rcp,0.5,0.'; } > "$out/result_file/seed-csv"
{ printf '\0{"columns":["file","switching","pairs","policy","status"],"settings":{"seed":"1"}}\n'
  printf '{"file":"caf\\udce9","switching":0.5,"pairs":0.5,"policy":0,"status":"ok"}\n'; } \
  > "$out/result_file/seed-jsonl"
printf '\1file,step,evaluations,schedules,seconds,best\na,0,1,0,0.1,12.5\n' \
  > "$out/result_file/seed-trace"
commands=(
  "0 --runs 100 --quiet projects"
  "0 --switching 0.1:0.9:0.1 --pairs 0.3,0.7 --policies 3 --seed 7 projects broken.rcp"
  "0 --evaluate merged,sim,exact,pert --max-states 50 --memory 20M --threads 2 projects"
  "0 --shard 0/2147483647 --out x.csv --format jsonl --resume --force projects"
  "0 --merge m.csv --force a.csv b.csv"
  "0 --figures figures --rows-at-once 2 -- -file.rcp"
  "0 --runs=0 --shard 3/2 --evaluate merged,merged projects"
  "1 --budget-evals 40 --fitness sim --runs-per-eval 50 --method random projects"
  "1 --evaluate-policy 0*1*2*|*(1*-*2) --time-limit 1.5 --trace t.csv projects/J30_1.RCP"
  "1 --budget-schedules 100 --fitness exact --max-states 10 --out o.csv --trace o.csv x"
  "1 --help"
)
c=0
for command in "${commands[@]}"; do
  c=$((c + 1))
  read -r -a words <<<"$command"
  printf "\\$(printf '%03o' "${words[0]}")" > "$out/command_line/seed-$c"
  for ((w = 1; w < ${#words[@]}; w++)); do
    ((w > 1)) && printf '\0' >> "$out/command_line/seed-$c"
    printf '%s' "${words[w]//\*/ }" >> "$out/command_line/seed-$c"
  done
done
