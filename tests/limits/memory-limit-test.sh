#!/usr/bin/env bash
# Under a control group's memory limit, srcpsp-batch and srcpsp-search with the default
# --memory end a chain that outgrows the limit as overflow, and the kernel does not kill
# them: the default leaves part of what the process may take to what the stores do not
# count. Needs a memory control group it may make a child of (root, cgroup v1 or v2); skips
# without one or without the data, unless SRCPSP_REQUIRE_DATA=1.
#   memory-limit-test.sh SRCPSP_BATCH SRCPSP_SEARCH DATASETS
set -euo pipefail
batch=$1 search=$2 data=$3
source "$(dirname "$0")/../cluster/common.sh"
project=$data/PROJECTS_J60/J60_3.RCP  # its exact chain peaks at 1.4 GB
skip_unless test -e "$project" -- "$project is missing"

# The folder of this process's memory control group: v2 where its controllers list
# memory, else the v1 memory hierarchy.
memory_group() {
  local line path
  while IFS= read -r line; do
    path=${line#*:*:}
    case $line in
      0::*) [[ -e /sys/fs/cgroup$path/cgroup.controllers ]] &&
              grep -qw memory "/sys/fs/cgroup$path/cgroup.controllers" &&
              { echo "v2 /sys/fs/cgroup$path"; return 0; } ;;
      *:memory:*) [[ -d /sys/fs/cgroup/memory$path ]] &&
                    { echo "v1 /sys/fs/cgroup/memory$path"; return 0; } ;;
    esac
  done < /proc/self/cgroup
  return 1
}
group_made() {
  local version parent
  read -r version parent < <(memory_group) || return 1
  group=$parent/srcpsp-limit-$$
  mkdir "$group" 2>/dev/null || return 1
  if [[ $version == v2 ]]; then
    limit_file=memory.max; echo 0 > "$group/memory.swap.max" 2>/dev/null || true
  else
    limit_file=memory.limit_in_bytes
  fi
  echo 300M > "$group/$limit_file" 2>/dev/null || { rmdir "$group"; return 1; }
}
skip_unless group_made -- "no memory control group can be made here (root and cgroups needed)"
work=$(mktemp -d)
trap 'rmdir "$group" 2>/dev/null || true; rm -rf "$work"' EXIT

# ends_in_overflow NAME PROGRAM ARG...: runs the program inside the group; it must end by
# itself, with one whole row whose exact_status is overflow.
ends_in_overflow() {
  local name=$1 status=0
  shift
  bash -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$group" "$@" \
    > "$work/$name.csv" 2> "$work/$name.err" || status=$?
  if ((status > 128)); then
    echo "FAIL: $name was killed (status $status) under a limit of 300M"; cat "$work/$name.err"
    exit 1
  fi
  python3 - "$work/$name.csv" <<'PY' || { cat "$work/$name.err"; exit 1; }
import csv, sys
rows = list(csv.DictReader(line for line in open(sys.argv[1]) if not line.startswith("#")))
if len(rows) != 1 or rows[0]["exact_status"] != "overflow":
    sys.exit(f"FAIL: expected one row with exact_status overflow, found {rows}")
PY
}

ends_in_overflow batch "$batch" --quiet --evaluate exact --threads 2 "$project"
ends_in_overflow search "$search" --quiet --fitness sim --budget-schedules 200 --final exact \
  --threads 2 "$project"
echo "PASS: under a limit of 300M both programs end the chain as overflow"
