#!/usr/bin/env bash
# Times morval on generated file lists of 10^3 to 10^6 entries against a
# plain cat of the same list, the floor script (floor.sh) and the awk
# baseline (awk_baseline.sh), and prints a table of the figures and whether
# the performance targets are met. Usage: bash bench/run_bench.sh [BUILD_DIR]
# RUNS (default 5) sets the runs per size, SIZES the list sizes in entries,
# SCRATCH the directory the scratch area is made in (default /tmp), TARGETS
# whether the targets are printed, asserted or left out (print, assert,
# none).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
cmake --build "$build" --target morval list_generator run_measured >/dev/null
# A short name without dots: the program sees host directories through
# their DOS 8.3 names. SCRATCH picks the file system (default /tmp).
scratch=$(mktemp -d "${SCRATCH:-/tmp}/mvbXXXX")
trap 'rm -rf "$scratch"' EXIT
python3 "$here/run_bench.py" "$build" "$scratch"
