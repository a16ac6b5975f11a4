#!/usr/bin/env bash
# Measures the moment in which a change at the list's name goes unseen: from
# the run's last look at the name (its stat) to the end of the rename that
# puts the copy in place, twice a run, over RUNS runs (default 100) on a
# list of ENTRIES entries (default 20,000). The build's host-call shim
# times the two calls inside the run. Usage:
# bash bench/replace_window.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cmake --build "$build" --target morval list_generator host_call_shim >/dev/null
scratch=$(mktemp -d "${SCRATCH:-/tmp}/mvwXXXX")
trap 'rm -rf "$scratch"' EXIT
"$build/bench/list_generator" "${ENTRIES:-20000}" >"$scratch/LIST.SRC"
printf '\272\r\n\272\r\n8\r\nY\r\nY\r\n80\r\nN\r\n' >"$scratch/MORVAL.CFG"
for _ in $(seq "${RUNS:-100}"); do
  cp "$scratch/LIST.SRC" "$scratch/ZKFILES.BBS"
  (cd "$scratch" && SHIM_WINDOW_LOG="$scratch/WINDOW.LOG" LD_PRELOAD="$build/libhost_call_shim.so" \
    "$build/morval" -q "$scratch" </dev/null >/dev/null 2>&1)
done
sort -n "$scratch/WINDOW.LOG" | awk '{ v[NR] = $1 } END {
  printf "%d renames: median %d us, 90th percentile %d us, largest %d us\n",
    NR, v[int((NR + 1) / 2)], v[int(NR * 0.9)], v[NR] }'
