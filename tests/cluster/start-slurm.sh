#!/usr/bin/env bash
# Starts a one-node Slurm cluster for tests, as root, without an init system:
#
#   tests/cluster/start-slurm.sh DIR     # DIR: a new or empty folder; then
#   export SLURM_CONF=DIR/slurm.conf     # for sbatch, squeue, sinfo, scontrol
#   ...
#   tests/cluster/stop-slurm.sh DIR      # always, e.g. from a trap on EXIT
#
# Everything lives in DIR: the configuration, the state and spool folders, the logs, a
# munged of its own (own socket, the installed key) and the daemons' PIDs (DIR/pids). The
# ports are a free pair between 16818 and 17817, so the cluster disturbs no Slurm or munge
# already on the machine and two clusters can run side by side. The node is this host,
# with every CPU this process may use. The script returns once the node is idle; on any
# failure it prints the logs, stops what it started and exits 1. A watchdog stops the
# cluster if the calling process ends without calling stop-slurm.sh (e.g. killed on a
# timeout).
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"
here=$(cd "$(dirname "$0")" && pwd)

dir=${1:?usage: start-slurm.sh DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
owner=$PPID

# On any failure: the logs, then everything this script started is stopped.
stop_on_failure() {
  local status=$? log
  ((status == 0)) && return
  for log in "$dir"/log/* "$dir"/munge/munged.log; do
    [[ -s $log ]] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  "$here/stop-slurm.sh" "$dir" >&2
}
fail() {
  echo "start-slurm.sh: $*" >&2
  exit 1
}

[[ $EUID -eq 0 ]] || fail "must run as root"
for tool in munged munge unmunge slurmctld slurmd sinfo scontrol setpriv; do
  command -v "$tool" >/dev/null || fail "$tool not found"
done
[[ -z $(ls -A "$dir") ]] || fail "$dir is not empty"
key=/etc/munge/munge.key
[[ -r $key ]] || fail "no munge key $key (mungekey -c makes one)"
trap stop_on_failure EXIT

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port_pair() {  # from a random even offset, so that clusters started at once differ
  local first=$((16818 + RANDOM % 500 * 2)) i port
  for ((i = 0; i < 500; i++)); do
    port=$((16818 + (first - 16818 + 2 * i) % 1000))
    port_in_use "$port" || port_in_use $((port + 1)) || { echo "$port"; return; }
  done
  return 1
}

start_daemon() {  # NAME COMMAND...: runs in the background, its output in log/NAME.out
  local name=$1
  shift
  "$@" >"$dir/log/$name.out" 2>&1 &
  echo "$name $!" >>"$dir/pids"
}
running() {  # NAME...: each daemon started under NAME still runs
  local name
  for name; do
    kill -0 "$(awk -v name="$name" '$1 == name { print $2 }' "$dir/pids")" 2>/dev/null || return 1
  done
}

# munged runs as user munge: its folder must belong to munge, be writable by no one else
# and searchable by all, as every folder above it.
chmod 0755 "$dir"
setpriv --reuid=munge --regid=munge --init-groups test -x "$dir" ||
  fail "user munge cannot reach $dir (a folder above it lacks o+x)"
mkdir -p "$dir/log" "$dir/state" "$dir/spool"

# The watchdog: stops the cluster when the caller ends without stop-slurm.sh.
touch "$dir/pids"
env -u SLURM_CONF setsid bash -c 'while kill -0 "$1" 2>/dev/null && [[ -e $2/pids ]]; do sleep 1; done
  [[ -e $2/pids ]] && SRCPSP_SLURM_WATCHDOG=1 "$3/stop-slurm.sh" "$2" && rm -rf "$2"' \
  watchdog "$owner" "$dir" "$here" </dev/null >/dev/null 2>&1 &
echo "watchdog $!" >>"$dir/pids"

install -d -o munge -g munge -m 0755 "$dir/munge"
start_daemon munged setpriv --reuid=munge --regid=munge --init-groups \
  munged --foreground --socket="$dir/munge/socket" --key-file="$key" \
  --pid-file="$dir/munge/munged.pid" --seed-file="$dir/munge/seed" \
  --log-file="$dir/munge/munged.log"
for ((i = 0; i < 100; i++)); do
  munge -n -S "$dir/munge/socket" 2>/dev/null | unmunge -S "$dir/munge/socket" >/dev/null 2>&1 &&
    break
  running munged || fail "munged stopped"
  sleep 0.1
done
((i < 100)) || fail "munged did not answer on $dir/munge/socket"

host=$(hostname -s)
cpus=$(nproc)
memory_mb=$(awk '/^MemTotal:/ { printf "%d", $2 / 1024 * 0.9 }' /proc/meminfo)
port=$(free_port_pair) || fail "no free pair of ports between 16818 and 17817"
# One key per line: several on a line do not parse.
cat >"$dir/slurm.conf" <<CONF
ClusterName=srcpsp-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge/socket
CredType=cred/munge
MpiDefault=none
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MinJobAge=4
ReturnToService=2
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory_mb State=UNKNOWN
PartitionName=ci Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$dir/slurm.conf

start_daemon slurmctld env SRCPSP_SLURM_CLUSTER="$dir" slurmctld -D -i -f "$SLURM_CONF"
start_daemon slurmd env SRCPSP_SLURM_CLUSTER="$dir" slurmd -D -f "$SLURM_CONF" -N "$host"
state=
for ((i = 0; i < 300; i++)); do
  state=$(sinfo -h -n "$host" -o %t 2>/dev/null || true)
  [[ $state == idle ]] && break
  running slurmctld slurmd || fail "slurmctld or slurmd stopped"
  sleep 0.1
done
[[ $state == idle ]] || fail "node $host not idle after 30 s (state: ${state:-none})"

trap - EXIT
echo "slurm: node $host idle ($cpus CPUs, ports $port and $((port + 1))), SLURM_CONF=$SLURM_CONF"
