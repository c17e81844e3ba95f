#!/bin/bash
# Joins the N shards of batch.sbatch (shard-0.csv ... shard-N-1.csv of the submitting folder)
# into OUT, sorted; submit it to start once every task of the array has succeeded:
#
#   sbatch --dependency=afterok:$job --kill-on-invalid-dep=yes merge.sbatch N OUT [--force]
#
# If a task fails, the merge is cancelled and the shards stay as they are: run the
# failed tasks again (see batch.sbatch: SRCPSP_SHARDS=N sbatch --array=K,... batch.sbatch
# --resume ...) and then the merge.
#SBATCH --job-name=srcpsp-merge
#SBATCH --output=merge.log
#SBATCH --time=00:30:00
#SBATCH --cpus-per-task=1
#SBATCH --mem=4G
##SBATCH --partition=compute
##SBATCH --account=myproject
set -euo pipefail

count=${1:?usage: merge.sbatch N OUT [--force]}
out=${2:?usage: merge.sbatch N OUT [--force]}
shards=()
for ((task = 0; task < count; task++)); do shards+=("shard-$task.csv"); done
exec "${SRCPSP_BATCH:-srcpsp-batch}" --merge "$out" "${shards[@]}" "${@:3}"
