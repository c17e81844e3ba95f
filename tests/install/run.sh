#!/usr/bin/env bash
# cmake --install into a temporary prefix, then the installed programs run from
# there, far from the build: each one's --version, the dialogue on the example
# project, a batch, a search, a conversion and, where matplotlib is there (or
# SRCPSP_REQUIRE_FIGURES=1 asks for it), figures drawn by the installed
# srcpsp-plot with its installed package.
# Usage: run.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
bin=$prefix/bin
cd "$work"

fail() { echo "install test: $*" >&2; exit 1; }

for program in srcpsp srcpsp-batch srcpsp-search srcpsp-convert srcpsp-plot; do
  [[ -x $bin/$program ]] || fail "$program is not installed in $bin"
  "$bin/$program" --version | grep -q "^$program [0-9]" || fail "$program --version"
done

project=$source/examples/PROJECTS_J30/J30_1.RCP
(cd "$source/examples" && printf '0\n1\n0.5\n0.5\nq\n' | "$bin/srcpsp") | grep -q 'MAKESPAN (SIM)   : 14.5519' ||
  fail "the installed dialogue"
"$bin/srcpsp-batch" --runs 1000 --out rows.csv "$project" 2>/dev/null
grep -q "^file," rows.csv && [[ $(grep -vc "^#" rows.csv) == 2 ]] || fail "the installed srcpsp-batch"
"$bin/srcpsp-search" --budget-evals 5 --runs 100 --out search.csv "$project" 2>/dev/null ||
  fail "the installed srcpsp-search"
mkdir sm
cp "$source/tests/fixtures/sm/valid.sm" sm/j301_1.sm
"$bin/srcpsp-convert" sm data >/dev/null && [[ -f data/PROJECTS_J30/J30_1.RCP ]] ||
  fail "the installed srcpsp-convert"

if ! /usr/bin/python3 -c 'import matplotlib' 2>/dev/null; then
  [[ ${SRCPSP_REQUIRE_FIGURES:-0} != 0 ]] && fail "/usr/bin/python3 with matplotlib is missing"
  echo "install test: no matplotlib; the figures were not drawn"
  exit 0
fi
"$bin/srcpsp-batch" --quiet --runs 1000 --figures figures --out figured.csv "$project" 2>/dev/null ||
  fail "srcpsp-batch --figures with the installed srcpsp-plot"
ls figures/*-gantt-*.svg >/dev/null || fail "no Gantt chart drawn"
"$bin/srcpsp-plot" --quiet figured.csv --out plots || fail "the installed srcpsp-plot"
echo "install test: every installed program ran"
