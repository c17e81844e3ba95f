#!/usr/bin/env bash
# Stops the cluster that start-slurm.sh DIR started: cancels its jobs, shuts Slurm down,
# ends its daemons by the PIDs in DIR/pids (TERM, then KILL after 10 s) and any process
# that still carries the cluster's mark (a slurmstepd left by a job); called by the
# watchdog, whose caller is gone, also the caller's clients of the cluster (an sbatch
# --wait, say). Safe to call twice and on a DIR whose start failed half way; exits 0 once
# nothing of the cluster runs.
set -uo pipefail
export PATH="$PATH:/usr/sbin:/sbin"

dir=${1:?usage: stop-slurm.sh DIR}
[[ -e $dir/pids ]] || exit 0
dir=$(cd "$dir" && pwd)
slurm() { SLURM_CONF=$dir/slurm.conf timeout 10 "$@"; }

# Alive: the process exists and is not a zombie (a daemon's zombie can wait for a reaper).
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}
pid_of() { awk -v name="$1" '$1 == name { print $2 }' "$dir/pids"; }
end_processes() {  # PID...: TERM, then KILL whatever still runs after 10 s
  local pid i
  for pid; do alive "$pid" && kill -TERM "$pid" 2>/dev/null; done
  for ((i = 0; i < 100; i++)); do
    for pid; do alive "$pid" && { sleep 0.1; continue 2; }; done
    return 0
  done
  for pid; do alive "$pid" && kill -KILL "$pid" 2>/dev/null; done
  return 0
}
marked_processes() {  # VARIABLE=VALUE: the processes started with it in their environment
  local environ
  for environ in /proc/[0-9]*/environ; do
    grep -qzxF "$1" "$environ" 2>/dev/null || continue
    environ=${environ#/proc/}
    echo "${environ%/environ}"
  done
}

[[ ${SRCPSP_SLURM_WATCHDOG:-} == 1 ]] || end_processes $(pid_of watchdog)
slurmctld=$(pid_of slurmctld)
if [[ -n $slurmctld ]] && alive "$slurmctld"; then
  jobs=$(slurm squeue -h -o %A 2>/dev/null)
  if [[ -n $jobs ]]; then
    slurm scancel $jobs 2>/dev/null
    for ((i = 0; i < 100; i++)); do
      [[ -z $(slurm squeue -h -o %A 2>/dev/null) ]] && break
      sleep 0.1
    done
  fi
  slurm scontrol shutdown >/dev/null 2>&1
fi
end_processes $(pid_of slurmctld) $(pid_of slurmd)
end_processes $(marked_processes "SRCPSP_SLURM_CLUSTER=$dir")
[[ ${SRCPSP_SLURM_WATCHDOG:-} == 1 ]] && end_processes $(marked_processes "SLURM_CONF=$dir/slurm.conf")
end_processes $(pid_of munged)
mv "$dir/pids" "$dir/pids.stopped"
exit 0
