#!/usr/bin/env bash
# The figure program's tests (plot_test.py) under Debian's python, which has
# matplotlib once python3-matplotlib is installed. Without it they skip
# (exit 77), unless SRCPSP_REQUIRE_FIGURES=1 makes that a failure.
# Usage: run.sh SRCPSP_PLOT SRCPSP_BATCH
set -uo pipefail
python=/usr/bin/python3
if ! "$python" -c 'import matplotlib' 2>/dev/null; then
  echo "figure tests: $python with matplotlib is missing (apt-get install python3-matplotlib)" >&2
  [[ ${SRCPSP_REQUIRE_FIGURES:-0} != 0 ]] && exit 1
  exit 77
fi
SRCPSP_PLOT=$1 SRCPSP_BATCH=$2 exec "$python" "$(dirname "$0")/plot_test.py" -v
