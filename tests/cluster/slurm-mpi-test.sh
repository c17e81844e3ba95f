#!/usr/bin/env bash
# ctest entry cluster_slurm_mpi: starts a one-node Slurm cluster and runs srcpsp-chain as a
# job of 3 tasks with examples/slurm/chain.sbatch, as docs/cluster.md shows; its exact, pert
# and optimal columns must equal those of one rank outside Slurm, and so must its exact and
# pert columns with --spill. Needs root, Slurm, munge and
# Open MPI.
#   tests/cluster/slurm-mpi-test.sh SRCPSP_CHAIN
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
chain=$(realpath "${1:?usage: slurm-mpi-test.sh SRCPSP_CHAIN}")

skip_unless test "$EUID" -eq 0 -- "the Slurm test starts a cluster of its own and needs root"
skip_unless have_tools sbatch slurmctld slurmd munged mpirun -- \
  "Slurm, munge or Open MPI missing (apt-get install slurm-wlm munge openmpi-bin)"

slurm_work "run/chain-*.log"

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
arguments=(--evaluate exact,pert,optimal --pairs 0.2,0.8 "$source_dir"/examples/PROJECTS_J30/*.RCP)
timeout 120 mpirun -np 1 "$chain" --memory 512M "${arguments[@]}" > "$work/reference.csv"
"$here/start-slurm.sh" "$work/cluster"
export SLURM_CONF=$work/cluster/slurm.conf SRCPSP_CHAIN=$chain
mkdir "$work/run" && cd "$work/run"
timeout 300 sbatch --wait --quiet --ntasks=3 --mem-per-cpu=200M \
  "$source_dir/examples/slurm/chain.sbatch" "${arguments[@]}" || fail "the job failed"
rows=(chain-*.csv)
[[ -e ${rows[0]} ]] || fail "the job wrote no chain-JOB.csv"
grep -q ',3,' "${rows[0]}" || fail "the job did not run over 3 ranks"
diff <(chain_columns "$work/reference.csv") <(chain_columns "${rows[0]}") ||
  fail "3 ranks under Slurm differ from one rank"

# The chains again with --spill, each task's share of a level in a file of its own: the same
# rows as one rank in memory, nothing left in the folder.
spilled=(--evaluate exact,pert --pairs 0.2,0.8 "$source_dir"/examples/PROJECTS_J30/*.RCP)
timeout 120 mpirun -np 1 "$chain" --memory 512M "${spilled[@]}" > "$work/reference-spill.csv"
mkdir "$work/spill" "$work/run-spill" && cd "$work/run-spill"
timeout 300 sbatch --wait --quiet --ntasks=3 --mem-per-cpu=200M \
  "$source_dir/examples/slurm/chain.sbatch" --spill "$work/spill" "${spilled[@]}" ||
  fail "the job with --spill failed"
rows=(chain-*.csv)
grep -q ',3,' "${rows[0]}" || fail "the job with --spill did not run over 3 ranks"
diff <(chain_columns "$work/reference-spill.csv") <(chain_columns "${rows[0]}") ||
  fail "3 ranks under Slurm with --spill differ from one rank"
[[ -z $(ls -A "$work/spill") ]] || fail "the job left files in its spill folder"
echo "PASS"
