#!/usr/bin/env bash
# ctest entry cluster_slurm: starts a one-node Slurm cluster, runs the test batch as a
# 4-task job array of examples/slurm/batch.sbatch with merge.sbatch as a dependent job,
# and compares the merged rows with an unsharded run; runs one task again with --resume
# after losing its last rows; then checks that a failing task cancels the merge. Needs
# root, Slurm and munge.
#   tests/cluster/slurm-test.sh SRCPSP_BATCH
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
batch=$(realpath "${1:?usage: slurm-test.sh SRCPSP_BATCH}")

skip_unless test "$EUID" -eq 0 -- "the Slurm test starts a cluster of its own and needs root"
skip_unless have_tools sbatch squeue sinfo scontrol scancel slurmctld slurmd munged munge \
  unmunge setpriv -- "Slurm or munge missing (apt-get install slurm-wlm munge)"

slurm_work "run/*.log" "failing/*.log"

"$batch" "${batch_arguments[@]}" --out "$work/reference.csv"
"$here/start-slurm.sh" "$work/cluster"
export SLURM_CONF=$work/cluster/slurm.conf SRCPSP_BATCH=$batch
scripts=$source_dir/examples/slurm

# submit TASKS [BATCH ARGUMENTS...]: the array of 4 shards (or the given TASKS of it) and
# the merge after it, as the docs show; waits for the merge. Succeeds when merged.csv was
# written: sbatch --wait says 0 also for a merge that was cancelled because a task failed.
# 124: no end within 5 minutes.
submit() {
  local tasks=$1 job
  shift
  rm -f merged.csv
  job=$(sbatch --parsable --cpus-per-task=1 --array="$tasks" "$scripts/batch.sbatch" "$@")
  timeout 300 sbatch --wait --quiet --dependency=afterok:"$job" --kill-on-invalid-dep=yes \
    "$scripts/merge.sbatch" 4 merged.csv || return
  [[ -e merged.csv ]]
}

mkdir "$work/run" && cd "$work/run"
submit 0-3 "${batch_arguments[@]}" || fail "the array or the merge failed"
check_merged "$work/reference.csv" merged.csv shard-{0..3}.csv

# A task cut short (its last rows lost) runs again alone, as the docs show, and resumes.
head -n -2 shard-2.csv >shard-2.cut && mv shard-2.cut shard-2.csv
SRCPSP_SHARDS=4 submit 2 --resume "${batch_arguments[@]}" ||
  fail "the rerun of task 2 or its merge failed"
check_merged "$work/reference.csv" merged.csv shard-{0..3}.csv
echo "ok: task 2 ran again alone and resumed its shard"

mkdir "$work/failing" && cd "$work/failing"
broken_input "$work/broken.RCP"
status=0
submit 0-3 "${batch_arguments[@]}" "$work/broken.RCP" || status=$?
((status != 124)) || fail "the array with a failing task, or its merge, did not end"
((status != 0)) || fail "a task failed on a broken project file, yet the merge ran"
grep -q error shard-*.csv || fail "no shard holds the error row of the broken project file"
echo "ok: a failing task cancels the merge"
