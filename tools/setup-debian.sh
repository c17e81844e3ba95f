#!/usr/bin/env bash
# Installs the Debian packages srcpsp needs, those not installed yet:
#   tools/setup-debian.sh build   to build the programs (and matplotlib, which
#                                 srcpsp-plot draws the figures with, and Open MPI,
#                                 which srcpsp-chain runs over)
#   tools/setup-debian.sh test    to build and run every test (the cluster tests'
#                                 Slurm and GNU parallel too, and clang-format,
#                                 which CI checks the formatting with)
# Needs root, or sudo. Installs nothing where everything is there already.
set -euo pipefail

build=(g++ cmake ninja-build libgtest-dev libbenchmark-dev librandom123-dev python3-matplotlib
  openmpi-bin libopenmpi-dev)
test=(slurm-wlm munge parallel clang-format)

case "${1:-build}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == "install ok installed" ]] ||
    missing+=("$package")
done
((${#missing[@]} == 0)) && exit 0

as_root=()
if ((EUID != 0)); then
  command -v sudo >/dev/null || { echo "$0: installing ${missing[*]} needs root or sudo" >&2; exit 1; }
  as_root=(sudo)
fi
echo "installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
