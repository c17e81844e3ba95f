#!/usr/bin/env bash
# srcpsp-chain --spill under mpirun with 1, 2 and 4 ranks: the same rows as without it and as
# srcpsp-batch --spill (bytes and seconds aside) on J30 files and hand-made projects, and on
# a J60 chain whose levels span several blocks over 3 ranks; no file left in the folder. A
# folder that no rank, or only rank 1, can write to ends every rank with one line and status
# 2; a disk that fills on rank 1 alone (a small tmpfs, where this test may mount one) ends
# that chain on every rank as spill-failed, with one line naming rank 1, and status 1.
#   mpi-spill-test.sh SRCPSP_CHAIN SRCPSP_BATCH DATASETS FIXTURES
set -euo pipefail
chain=$1 batch=$2 data=$3 fixtures=$4
source "$(dirname "$0")/common.sh"
skip_unless have_tools mpirun -- "mpirun (Open MPI) is not installed"
skip_unless test -d "$data/PROJECTS_J30" -- "$data/PROJECTS_J30 is missing"

work=$(mktemp -d)
mounts=()
finish() {
  local status=$? m
  for m in "${mounts[@]}"; do umount "$m"; done
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
# tmpfs DIR OPTIONS: a small tmpfs mounted at DIR; false where this process may not mount.
tmpfs() {
  mkdir -p "$1"
  ((EUID == 0)) && mount -t tmpfs -o "$2" tmpfs "$1" 2>/dev/null && mounts+=("$1")
}
spill=$work/spill
mkdir "$spill"
left_nothing() {  # WHAT
  [[ -z $(ls -A "$spill") ]] || { echo "FAIL: $1 left files in the spill folder:"; ls -A "$spill"; exit 1; }
}

files=("$data"/PROJECTS_J30/J30_{1,17,250}.RCP "$fixtures"/start_links_past_predecessor.rcp
       "$fixtures"/cycle_restarts_activity.rcp "$fixtures"/many_in_progress.rcp)
options=(--evaluate merged,exact,pert --max-states 200000 --pairs 0,0.5 --memory 1G)
"$batch" --threads 2 --quiet "${options[@]}" "${files[@]}" > "$work/batch.csv"
chain_columns "$work/batch.csv" > "$work/expected"
"$batch" --threads 2 --quiet --spill "$spill" "${options[@]}" "${files[@]}" > "$work/batch-spill.csv"
chain_columns "$work/batch-spill.csv" | diff "$work/expected" - ||
  { echo "FAIL: srcpsp-batch --spill differs from srcpsp-batch"; exit 1; }
grep -q "exact_status=stall" "$work/expected" || { echo "FAIL: no row stalls"; exit 1; }
for n in 1 2 4; do
  ranks "$n" --threads 2 --spill "$spill" "${options[@]}" "${files[@]}" > "$work/ranks-$n.csv"
  chain_columns "$work/ranks-$n.csv" | diff "$work/expected" - ||
    { echo "FAIL: $n ranks with --spill differ from srcpsp-batch"; exit 1; }
  left_nothing "$n ranks"
done

# Levels of up to 60,739 states, several blocks each, over 3 ranks sharing the partitions
# unevenly: the exact chain, the bound and the merged chain beyond the dialogue's store.
if [[ -e $data/PROJECTS_J60/J60_470.RCP ]]; then
  large=(--evaluate merged,exact,pert --max-states 10000000 --memory 1G
         "$data/PROJECTS_J60/J60_470.RCP")
  "$batch" --threads 2 --quiet "${large[@]}" > "$work/large.csv"
  ranks 3 --spill "$spill" "${large[@]}" > "$work/large-3.csv"
  diff <(chain_columns "$work/large.csv") <(chain_columns "$work/large-3.csv") ||
    { echo "FAIL: J60_470 over 3 ranks with --spill differs"; exit 1; }
  left_nothing "J60_470 over 3 ranks"
fi

# A folder where no file can be made: read-only (a read-only tmpfs where this test may mount
# one: root writes through a folder's mode bits).
read_only=$work/read-only
tmpfs "$read_only" ro,size=16k || chmod 0555 "$read_only"
if [[ ! -w $read_only ]] || ((${#mounts[@]} > 0)); then
  fails "--spill: $read_only: cannot make a file there" --spill "$read_only" "${files[0]}"
else
  echo "note: the read-only folder is writable here: its case is not run"
fi
fails "--spill: $work/missing: No such file or directory" --spill "$work/missing" "${files[0]}"
fails "--spill: the optimum (optimal) holds its levels in memory" --evaluate exact,optimal \
  --spill "$spill" "${files[0]}"

# Rank 1 alone with another folder (a node of its own): rank1-spill.sh gives it RANK1_SPILL.
cat > "$work/rank1-spill.sh" <<'SCRIPT'
#!/usr/bin/env bash
arguments=()
while (($#)); do
  if [[ $1 == --spill && ${OMPI_COMM_WORLD_RANK:-} == 1 ]]; then
    arguments+=(--spill "$RANK1_SPILL"); shift 2
  else
    arguments+=("$1"); shift
  fi
done
exec "${arguments[@]}"
SCRIPT
chmod +x "$work/rank1-spill.sh"
rank_prefix=(-x RANK1_SPILL "$work/rank1-spill.sh")
RANK1_SPILL=$work/missing fails "rank 1: --spill: $work/missing: No such file or directory" \
  --spill "$spill" "${files[0]}"
# A disk that fills on rank 1 alone: 16 KB, less than a third of J30_1's largest exact level
# (2,561 states of 40 bytes), more than its levels before.
full=$work/full
if tmpfs "$full" size=16k; then
  export RANK1_SPILL=$full
  fails "exact: Rank 1: The level's spill file $full/srcpsp-level-" --evaluate exact --pairs 0 \
    --memory 1G --spill "$spill" "${files[0]}"
  grep -q "No space left on device" "$work/err" || { cat "$work/err"; echo "FAIL: no full disk"; exit 1; }
  chain_columns "$work/out" | grep -q "exact_status=spill-failed" ||
    { echo "FAIL: the row is not spill-failed"; cat "$work/out"; exit 1; }
  [[ -z $(ls -A "$full") ]] || { echo "FAIL: the full disk kept a file"; exit 1; }
  left_nothing "the failed chain"
else
  echo "note: no tmpfs can be mounted here (it takes root): the full disk's case is not run"
fi
echo "PASS"
