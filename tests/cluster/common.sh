# Shared by the cluster tests (sourced): skipping, the batch they spread, and the check of
# merged shards against one unsharded run.

# Without a tool the tests skip (ctest SKIP_RETURN_CODE 77), or fail where the run asks for
# everything (SRCPSP_REQUIRE_CLUSTER=1, or SRCPSP_REQUIRE_DATA=1).
skip_unless() {  # CONDITION-COMMAND... -- MESSAGE
  local condition=()
  while [[ $1 != -- ]]; do condition+=("$1"); shift; done
  shift
  "${condition[@]}" && return 0
  if [[ ${SRCPSP_REQUIRE_CLUSTER:-} == 1 || ${SRCPSP_REQUIRE_DATA:-} == 1 ]]; then
    echo "FAIL: $* (SRCPSP_REQUIRE_CLUSTER or SRCPSP_REQUIRE_DATA is set)"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}
have_tools() {
  local tool
  for tool; do command -v "$tool" >/dev/null || return 1; done
}

# slurm_work LOG-PATTERN...: a fresh folder in $work for a test that starts a Slurm cluster
# in $work/cluster; at exit, where the test failed, the tails of the logs that match the
# patterns (relative to $work) and of the cluster's, then the cluster stopped and the folder
# removed.
slurm_work() {
  work=$(mktemp -d)
  chmod 0755 "$work"
  slurm_logs=("$@" "cluster/log/*")
  trap finish_slurm_work EXIT
}
finish_slurm_work() {
  local status=$? pattern log
  if ((status != 0)); then
    for pattern in "${slurm_logs[@]}"; do
      for log in "$work"/$pattern; do [[ -s $log ]] && { echo "--- $log"; tail -n 20 "$log"; }; done
    done
  fi
  "$here/stop-slurm.sh" "$work/cluster"
  rm -rf "$work"
  exit "$status"
}

# Prints the given CSV without the columns whose names end in _seconds (timings, which
# differ from run to run); the settings line and the header first, the rows sorted. Fields
# may be quoted.
without_timings() {
  awk '
    function split_csv(line, fields,    n, field, quoted, i, c) {
      n = 0; field = ""; quoted = 0
      for (i = 1; i <= length(line); i++) {
        c = substr(line, i, 1)
        if (quoted && c == "\"" && substr(line, i + 1, 1) == "\"") { field = field c c; i++ }
        else if (c == "\"") { quoted = !quoted; field = field c }
        else if (c == "," && !quoted) { fields[++n] = field; field = "" }
        else field = field c
      }
      fields[++n] = field
      return n
    }
    /^#/ { print "0 " $0; next }  # the settings line
    {
      n = split_csv($0, fields)
      if (!header) for (i = 1; i <= n; i++) timing[i] = fields[i] ~ /_seconds$/
      out = ""; separator = ""
      for (i = 1; i <= n; i++) if (!timing[i]) { out = out separator fields[i]; separator = "," }
      print (header++ ? "2 " : "1 ") out
    }' "$1" | LC_ALL=C sort | cut -c 3-
}

# fail MESSAGE: prints it and ends the test as failed (the EXIT trap cleans up).
fail() {
  echo "FAIL: $*"
  exit 1
}

# The batch both tests spread: the bundled examples (two J30 projects and one J120), two
# answer pairs, two policies each; absolute paths, as the file column names them.
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
batch_arguments=(--switching 0.5 --pairs 0.2,0.8 --policies 2 --runs 2000 --quiet
  "$source_dir/examples/PROJECTS_J30" "$source_dir/examples/PROJECTS_J120")

# A project file the reader refuses: its rows fail, and so does the shard that has them.
broken_input() {  # FILE
  printf 'not a project file\n' >"$1"
}

rows() { echo $(($(grep -vc "^#" "$1") - 1)); }  # the settings line and the header aside

# check_merged REFERENCE MERGED [SHARD...]: the merged rows are those of the unsharded run
# (timings aside) and, where the shards are given, each row came from exactly one shard.
check_merged() {
  local reference=$1 merged=$2 total=0 counts="" shard
  shift 2
  [[ -s $merged ]] || fail "no merged output $merged"
  if ! diff <(without_timings "$reference") <(without_timings "$merged") >"$merged.diff"; then
    head -n 40 "$merged.diff"
    fail "merged rows differ from the unsharded run (< unsharded, > merged)"
  fi
  for shard; do
    total=$((total + $(rows "$shard")))
    counts+=" $(rows "$shard")"
  done
  (($# == 0 || total == $(rows "$reference"))) ||
    fail "the shards hold $total rows, the unsharded run $(rows "$reference")"
  echo "ok: $(rows "$merged") merged rows equal the unsharded run${counts:+ (rows per shard:$counts)}"
}

# chain_columns CSV: srcpsp-chain's or srcpsp-batch's columns file, switching, pairs, merged_*,
# exact_*, pert_* and optimal_*, the bytes and seconds aside, one sorted line per row.
chain_columns() {
  awk -F, '
    /^#/ { next }
    !header { for (i = 1; i <= NF; i++) name[i] = $i; header = 1; next }
    { line = ""
      for (i = 1; i <= NF; i++)
        if (name[i] ~ /^(file|switching|pairs)$/ || (name[i] ~ /^(merged|exact|pert|optimal)_/ && name[i] !~ /_(bytes|seconds)$/))
          line = line name[i] "=" $i " "
      print line }' "$1" | sort
}

# ranks N ARGUMENTS...: srcpsp-chain ($chain) under mpirun with N ranks on this machine, each
# rank's command line led by the words of rank_prefix where it is set (a wrapper script),
# ended after 300 s: a rank left waiting is a failure, not a hung test.
rank_prefix=()
ranks() {
  local n=$1; shift
  OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1 \
    timeout 300 mpirun --oversubscribe -np "$n" "${rank_prefix[@]}" "$chain" "$@"
}

# fails WHAT ARGUMENTS...: over 3 ranks srcpsp-chain must end with a non-zero status and
# exactly one line of its own on standard error, naming WHAT.
fails() {
  local what=$1; shift
  if ranks 3 "$@" > "$work/out" 2> "$work/err"; then
    echo "FAIL: srcpsp-chain $* succeeded"; exit 1
  fi
  [[ $(grep -c '^srcpsp-chain: ' "$work/err") == 1 ]] && grep -qF -- "$what" "$work/err" ||
    { echo "FAIL: srcpsp-chain $* did not say '$what' once:"; cat "$work/err"; exit 1; }
}
