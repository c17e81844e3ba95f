#!/usr/bin/env bash
# srcpsp-chain under mpirun with 1, 2 and 4 ranks on one machine: its exact and pert columns
# equal srcpsp-batch's to the bit (bytes and seconds aside) on J30 files and small hand-made
# projects that stall; a bad option, a bad file and a missing file end every rank with one
# line and a non-zero status, without a hang.
#   mpi-test.sh SRCPSP_CHAIN SRCPSP_BATCH DATASETS FIXTURES
set -euo pipefail
chain=$1 batch=$2 data=$3 fixtures=$4
source "$(dirname "$0")/common.sh"
skip_unless have_tools mpirun -- "mpirun (Open MPI) is not installed"
skip_unless test -d "$data/PROJECTS_J30" -- "$data/PROJECTS_J30 is missing"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1
ranks() { local n=$1; shift; timeout 300 mpirun --oversubscribe -np "$n" "$chain" "$@"; }

files=("$data"/PROJECTS_J30/J30_{1,17,250,401}.RCP "$fixtures"/start_links_past_predecessor.rcp
       "$fixtures"/cycle_restarts_activity.rcp)
options=(--evaluate exact,pert --pairs 0,0.5 --memory 1G)
"$batch" --threads 2 --quiet "${options[@]}" "${files[@]}" > "$work/batch.csv"
chain_columns "$work/batch.csv" > "$work/expected"
[[ $(wc -l < "$work/expected") == 12 ]] || { echo "FAIL: srcpsp-batch gave no 12 rows"; exit 1; }
grep -q "exact_status=stall" "$work/expected" || { echo "FAIL: no row stalls"; exit 1; }
for n in 1 2 4; do
  ranks "$n" "${options[@]}" "${files[@]}" > "$work/ranks-$n.csv"
  chain_columns "$work/ranks-$n.csv" > "$work/got-$n"
  diff "$work/expected" "$work/got-$n" || { echo "FAIL: $n ranks differ from srcpsp-batch"; exit 1; }
  # Two threads per rank: the same bits again.
  ranks "$n" --threads 2 "${options[@]}" "${files[@]}" > "$work/threads-$n.csv"
  chain_columns "$work/threads-$n.csv" | diff "$work/expected" - ||
    { echo "FAIL: $n ranks of 2 threads differ"; exit 1; }
done

# A case that must fail: status non-zero, exactly one line of srcpsp-chain naming WHAT.
fails() {  # WHAT ARGUMENTS...
  local what=$1; shift
  if ranks 3 "$@" > "$work/out" 2> "$work/err"; then
    echo "FAIL: srcpsp-chain $* succeeded"; exit 1
  fi
  [[ $(grep -c '^srcpsp-chain: ' "$work/err") == 1 ]] && grep -qF -- "$what" "$work/err" ||
    { echo "FAIL: srcpsp-chain $* did not say '$what' once:"; cat "$work/err"; exit 1; }
}
fails "unknown option" --bogus "${files[0]}"
fails "--pairs: " --pairs 2 "${files[0]}"
fails "--evaluate: expected evaluators among exact and pert" --evaluate sim "${files[0]}"
fails "expected at least one project file" --memory 1G
fails "file_ends_early.rcp" --memory 1G "$fixtures/file_ends_early.rcp"
fails "no_such_file.rcp" --memory 1G "$work/no_such_file.rcp"
echo "PASS"
