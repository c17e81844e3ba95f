#!/usr/bin/env bash
# srcpsp-chain under mpirun with 1, 2 and 4 ranks on one machine: its merged (the compact
# store), exact, pert and optimal columns equal srcpsp-batch's to the bit (bytes and seconds
# aside) on J30 files and small hand-made projects that stall, hold too many activities at
# once or cannot start their end, under exp, erlang:2 and a law no chain takes; the optimal
# policy's decision table is srcpsp-batch's byte for byte; a bad option,
# a bad file and a missing file end every rank with one line and a non-zero status, without
# a hang.
#   mpi-test.sh SRCPSP_CHAIN SRCPSP_BATCH DATASETS FIXTURES
set -euo pipefail
chain=$1 batch=$2 data=$3 fixtures=$4
source "$(dirname "$0")/common.sh"
skip_unless have_tools mpirun -- "mpirun (Open MPI) is not installed"
skip_unless test -d "$data/PROJECTS_J30" -- "$data/PROJECTS_J30 is missing"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=("$data"/PROJECTS_J30/J30_{1,17,250,401}.RCP "$fixtures"/start_links_past_predecessor.rcp
       "$fixtures"/cycle_restarts_activity.rcp "$fixtures"/many_in_progress.rcp)
options=(--evaluate merged,exact,pert --max-states 200000 --pairs 0,0.5 --memory 1G)
"$batch" --threads 2 --quiet "${options[@]}" "${files[@]}" > "$work/batch.csv"
chain_columns "$work/batch.csv" > "$work/expected"
[[ $(wc -l < "$work/expected") == 14 ]] || { echo "FAIL: srcpsp-batch gave no 14 rows"; exit 1; }
grep -q "exact_status=stall" "$work/expected" || { echo "FAIL: no row stalls"; exit 1; }
grep -q "merged_status=too-large" "$work/expected" || { echo "FAIL: no merged row too large"; exit 1; }
for n in 1 2 4; do
  ranks "$n" "${options[@]}" "${files[@]}" > "$work/ranks-$n.csv"
  chain_columns "$work/ranks-$n.csv" > "$work/got-$n"
  diff "$work/expected" "$work/got-$n" || { echo "FAIL: $n ranks differ from srcpsp-batch"; exit 1; }
  # Two threads per rank: the same bits again.
  ranks "$n" --threads 2 "${options[@]}" "${files[@]}" > "$work/threads-$n.csv"
  chain_columns "$work/threads-$n.csv" | diff "$work/expected" - ||
    { echo "FAIL: $n ranks of 2 threads differ"; exit 1; }
done

# A chain whose largest level (60,739 states) spans two blocks, over 3 ranks, which share
# the 64 partitions unevenly.
if [[ -e $data/PROJECTS_J60/J60_470.RCP ]]; then
  large=(--memory 1G "$data/PROJECTS_J60/J60_470.RCP")
  "$batch" --evaluate exact --threads 2 --quiet "${large[@]}" > "$work/large.csv"
  ranks 3 "${large[@]}" > "$work/large-3.csv"
  diff <(chain_columns "$work/large.csv") <(chain_columns "$work/large-3.csv") ||
    { echo "FAIL: J60_470 over 3 ranks differs"; exit 1; }
fi

# The optimum and the chains under the laws: exp, erlang:2 (the chains' states hold phases,
# the optimum's levels are gathered on rank 0 for its backward pass) and b1 (not-markovian).
optimum_files=("$data"/PROJECTS_J30/J30_{1,401}.RCP "$fixtures"/start_links_past_predecessor.rcp
               "$fixtures"/cycle_restarts_activity.rcp "$fixtures"/start_and_end_only.rcp)
for law in exp erlang:2 b1; do
  laws=(--durations "$law" --evaluate merged,exact,pert,optimal --max-states 200000 --pairs 0,0.5
        --memory 1G)
  "$batch" --threads 2 --quiet "${laws[@]}" "${optimum_files[@]}" > "$work/law.csv"
  chain_columns "$work/law.csv" > "$work/law-expected"
  case $law in
    exp | erlang:2) grep -q "optimal_status=unsupported" "$work/law-expected" &&
         [[ $(grep -c "exact_status=ok.*optimal_status=ok" "$work/law-expected") == 6 ]] ;;
    b1) [[ $(grep -c "optimal_status=not-markovian" "$work/law-expected") == 10 ]] ;;
  esac || { echo "FAIL: srcpsp-batch's rows under $law are not the ones this test needs"; exit 1; }
  for n in 1 2 4; do
    ranks "$n" --threads 2 "${laws[@]}" "${optimum_files[@]}" > "$work/law-$n.csv"
    chain_columns "$work/law-$n.csv" | diff "$work/law-expected" - ||
      { echo "FAIL: $n ranks under $law differ from srcpsp-batch"; exit 1; }
  done
done
# The optimal policy's decision table, walked over the ranks and written by rank 0: the same
# bytes as srcpsp-batch's; under erlang:2 no table (the optimum is unsupported with one).
table_files=("${optimum_files[@]:0:2}" "$fixtures"/start_links_past_predecessor.rcp)
"$batch" --quiet --evaluate optimal --optimal-policy "$work/tables-batch" --memory 1G \
  "${table_files[@]}" > /dev/null
[[ $(ls "$work/tables-batch" | wc -l) == 3 ]] || { echo "FAIL: srcpsp-batch wrote no 3 tables"; exit 1; }
for n in 1 2 4; do
  ranks "$n" --evaluate optimal --optimal-policy "$work/tables-$n" --memory 1G "${table_files[@]}" \
    > /dev/null
  diff -r "$work/tables-batch" "$work/tables-$n" ||
    { echo "FAIL: the decision tables over $n ranks differ from srcpsp-batch's"; exit 1; }
done
ranks 2 --evaluate optimal --durations erlang:2 --optimal-policy "$work/tables-erlang" \
  "${table_files[0]}" > "$work/erlang-table.csv"
grep -q ",unsupported," "$work/erlang-table.csv" && [[ -z $(ls "$work/tables-erlang") ]] ||
  { echo "FAIL: a table under erlang:2 was not refused"; exit 1; }
mkdir -p "$work/taken/$(basename "${table_files[0]}").optimal"
fails "cannot write the decision table $work/taken/" --evaluate optimal \
  --optimal-policy "$work/taken" "${table_files[0]}"
: > "$work/plain-file"
fails "cannot make the folder $work/plain-file" --evaluate optimal \
  --optimal-policy "$work/plain-file" "${table_files[0]}"
fails "--optimal-policy needs optimal among --evaluate" --optimal-policy "$work/tables-1" \
  "${table_files[0]}"

# An optimum whose level does not fit: every rank stops at the same level, without a hang.
for n in 1 3; do
  ranks "$n" --evaluate optimal --memory 6M "${files[0]}" > "$work/overflow-$n.csv"
  chain_columns "$work/overflow-$n.csv" | grep -q "optimal_states=395748 .*optimal_status=overflow" ||
    { echo "FAIL: the optimum over $n ranks did not overflow at its 395,748th state"; exit 1; }
done

fails "unknown option" --bogus "${files[0]}"
fails "--pairs: " --pairs 2 "${files[0]}"
fails "--evaluate: expected evaluators among merged, exact, pert and optimal" --evaluate sim "${files[0]}"
fails "--durations: " --durations erlang:0 "${files[0]}"
fails "expected at least one project file" --memory 1G
fails "file_ends_early.rcp" --memory 1G "$fixtures/file_ends_early.rcp"
fails "no_such_file.rcp" --memory 1G "$work/no_such_file.rcp"
echo "PASS"
