#!/bin/bash
# One shard of a batch per task of a Slurm job array. Submit it from the folder that is to
# hold the results, with as many tasks as shards, numbered from 0, and the merge after it:
#
#   job=$(sbatch --parsable --array=0-7 batch.sbatch [srcpsp-batch options] FILE_OR_FOLDER...)
#   sbatch --dependency=afterok:$job --kill-on-invalid-dep=yes merge.sbatch 8 results.csv
#
# Task K of N runs `srcpsp-batch --shard K/N --out shard-K.csv` with the options and inputs
# given (relative paths are taken from the submitting folder), its log in shard-K.log. The
# program is $SRCPSP_BATCH if set (sbatch passes the environment on), else srcpsp-batch
# on PATH. Adapt the lines below to your cluster: the partition, the time one shard may
# take, and the cores and memory of a task, which become --threads and --memory (80% of the
# task's memory for the state stores). Options on the sbatch command line win over them.
#SBATCH --job-name=srcpsp-batch
#SBATCH --output=shard-%a.log
#SBATCH --time=04:00:00
#SBATCH --cpus-per-task=4
#SBATCH --mem-per-cpu=1G
##SBATCH --partition=compute
##SBATCH --account=myproject
set -euo pipefail

# The shard count is the array's size, or $SRCPSP_SHARDS for a rerun of some of the tasks:
#   SRCPSP_SHARDS=8 sbatch --array=3,5 batch.sbatch --resume [the same options and inputs]
task=${SLURM_ARRAY_TASK_ID:?batch.sbatch runs as a job array: sbatch --array=0-N-1 ...}
count=${SRCPSP_SHARDS:-$SLURM_ARRAY_TASK_COUNT}
if [[ -z ${SRCPSP_SHARDS:-} ]] &&
  ((SLURM_ARRAY_TASK_MIN != 0 || SLURM_ARRAY_TASK_MAX != count - 1)); then
  echo "batch.sbatch: the array holds $count tasks from $SLURM_ARRAY_TASK_MIN to" \
    "$SLURM_ARRAY_TASK_MAX: submit --array=0-N-1, one task per shard, or set SRCPSP_SHARDS=N" \
    "to run some of the tasks again" >&2
  exit 2
fi
if [[ ! $count =~ ^[1-9][0-9]*$ ]] || ((task >= count)); then
  echo "batch.sbatch: task $task is not one of the shards 0 to $count - 1" >&2
  exit 2
fi

threads=${SLURM_CPUS_PER_TASK:-1}
memory_mb=${SLURM_MEM_PER_NODE:-$((${SLURM_MEM_PER_CPU:-0} * threads))}
memory=()
((memory_mb > 0)) && memory=(--memory "$((memory_mb * 8 / 10))M")

exec "${SRCPSP_BATCH:-srcpsp-batch}" --threads "$threads" "${memory[@]}" --quiet \
  --shard "$task/$count" --out "shard-$task.csv" "$@"
