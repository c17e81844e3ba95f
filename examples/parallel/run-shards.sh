#!/usr/bin/env bash
# Runs a batch as N shards with GNU parallel and joins them:
#
#   run-shards.sh N OUT [srcpsp-batch options] FILE_OR_FOLDER...
#
# Shard K runs `srcpsp-batch --shard K/N` into OUT.shards/shard-K.csv; once all succeeded,
# `srcpsp-batch --merge` writes OUT (sorted) and the shards are removed. The first shard
# that fails stops the others (parallel --halt now,fail=1) and the script exits non-zero,
# leaving OUT.shards as it is: after an interruption the same command with --resume
# finishes it; after an error row (a broken project file), mend it and give --force.
# Up to the cores of this machine run at once, each with its share of the cores as
# --threads unless the options give --threads. The program is $SRCPSP_BATCH if set, else
# srcpsp-batch on PATH; options for GNU parallel itself go in $PARALLEL, e.g. several hosts
# with a shared folder: PARALLEL='--sshlogin 8/node1,8/node2 --workdir .' (docs/cluster.md).
set -euo pipefail

usage="usage: run-shards.sh N OUT [srcpsp-batch options] FILE_OR_FOLDER..."
(($# >= 3)) || { echo "$usage" >&2; exit 2; }
count=$1 out=$2
shift 2
[[ $count =~ ^[1-9][0-9]*$ ]] || { echo "run-shards.sh: N must be a positive number, not '$count'" >&2; exit 2; }
batch=${SRCPSP_BATCH:-srcpsp-batch}
command -v "$batch" >/dev/null || { echo "run-shards.sh: $batch not found (set SRCPSP_BATCH)" >&2; exit 2; }

has_option() {  # NAME ARGUMENT...: one of the arguments is NAME or NAME=...
  local name=$1 argument
  shift
  for argument; do [[ $argument == "$name" || $argument == "$name="* ]] && return 0; done
  return 1
}
force=()
has_option --force "$@" && force=(--force)
if [[ -e $out && -z ${force[*]} ]]; then
  echo "run-shards.sh: $out exists (remove it, or give --force)" >&2
  exit 1
fi

# parallel runs as many shards at once as a host has cores (or as --sshlogin N/host says);
# here that is the lesser of the shards and the cores, which share the cores.
cores=$(nproc)
at_once=$((count < cores ? count : cores))
threads=()
has_option --threads "$@" || threads=(--threads "$((cores / at_once))")

shards=$out.shards
mkdir -p "$shards"
seq 0 $((count - 1)) | parallel --halt now,fail=1 --quote \
  "$batch" "${threads[@]}" "$@" --shard "{}/$count" --out "$shards/shard-{}.csv"

files=()
for ((shard = 0; shard < count; shard++)); do files+=("$shards/shard-$shard.csv"); done
"$batch" --merge "$out" "${files[@]}" "${force[@]}"
rm -r "$shards"
