#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz/ unless FUZZ_BUILD
# says otherwise) and runs each for the given number of seconds (default
# 60), starting from its saved corpus, then prints the executions of each.
# New inputs go to a work corpus in the build directory; with MERGE=1 the
# ones that reach new code are merged, minimized, into fuzz/corpus/<target>.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${FUZZ_BUILD:-$source_dir/build-fuzz}
# The targets are the ones fuzz.cmake names, so that a new one is run too.
read -r -a targets <<<"$(sed -n '/^set(morval_fuzz_targets/,/)/p' "$here/fuzz.cmake" |
  sed 's/^set(morval_fuzz_targets//; s/)//' | tr '\n' ' ')"

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DMORVAL_FUZZ=ON \
  -DMORVAL_TESTS=OFF -DMORVAL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}" >/dev/null

# AddressSanitizer keeps up to 256 MB of freed memory in quarantine, so a
# target that allocates much passes 256 MB of RSS without using it.
rss_limit_mb=2048

declare -A executions
status=0
for target in "${targets[@]}"; do
  work=$build/corpus/$target
  mkdir -p "$work"
  log=$build/fuzz_$target.log
  if ! "$build/fuzz_$target" "$work" "$here/corpus/$target" -max_total_time="$seconds" \
      -rss_limit_mb=$rss_limit_mb -timeout=5 -max_len=8192 -artifact_prefix="$build/"  -print_final_stats=1 >"$log" 2>&1; then
    echo "fuzz_$target FAILED, see $log" >&2
    status=1
  fi
  executions[$target]=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [[ "${MERGE:-0}" == 1 ]]; then
    "$build/fuzz_$target" -merge=1 -max_len=8192 "$here/corpus/$target" "$work" >/dev/null 2>&1
  fi
done

printf '%-14s %12s\n' target executions
for target in "${targets[@]}"; do
  printf '%-14s %12s\n' "$target" "${executions[$target]:-?}"
done
exit $status
