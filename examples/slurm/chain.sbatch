#!/bin/bash
# One exact chain (or a few) with its levels spread over the tasks of a Slurm job, one MPI
# rank per task (srcpsp-chain, docs/cluster.md):
#
#   sbatch --ntasks=16 --mem-per-cpu=15G chain.sbatch [srcpsp-chain options] FILE...
#
# The program is $SRCPSP_CHAIN if set (sbatch passes the environment on), else srcpsp-chain
# on PATH; the rows go to chain-JOB.csv, the messages to chain-JOB.log, in the submitting
# folder. The ranks get 80% of the job's memory as --memory and the cores of a task as
# --threads. Adapt the lines below to your cluster; options on the sbatch command line win.
#SBATCH --job-name=srcpsp-chain
#SBATCH --output=chain-%j.log
#SBATCH --time=04:00:00
#SBATCH --ntasks=4
#SBATCH --cpus-per-task=1
#SBATCH --mem-per-cpu=4G
##SBATCH --partition=compute
##SBATCH --account=myproject
set -euo pipefail

threads=${SLURM_CPUS_PER_TASK:-1}
tasks=${SLURM_NTASKS:-1}
if [[ -n ${SLURM_MEM_PER_NODE:-} ]]; then
  memory_mb=$((SLURM_MEM_PER_NODE * ${SLURM_JOB_NUM_NODES:-1}))
else
  memory_mb=$((${SLURM_MEM_PER_CPU:-0} * threads * tasks))
fi
memory=()
((memory_mb > 0)) && memory=(--memory "$((memory_mb * 8 / 10))M")

# Open MPI's mpirun takes the job's nodes and tasks from Slurm.
exec mpirun "${SRCPSP_CHAIN:-srcpsp-chain}" --threads "$threads" "${memory[@]}" "$@" \
  > "chain-${SLURM_JOB_ID:-0}.csv"
