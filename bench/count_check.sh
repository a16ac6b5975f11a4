#!/usr/bin/env bash
# Runs morval once on a list of 10,000,001 entries (about 290 MB, one byte
# each) and checks the info line it writes: "In 10000001 Files", where a
# single-precision count would have shown "1E+07". Takes a minute or so.
# Usage: bash bench/count_check.sh [BUILD_DIR]; ENTRIES sets the count and
# SCRATCH the directory the area is made in (default /tmp).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
entries=${ENTRIES:-10000001}
cmake --build "$build" --target morval >/dev/null
# A short name without dots: the program sees host directories through
# their DOS 8.3 names.
scratch=$(mktemp -d "${SCRATCH:-/tmp}/mvcXXXX")
trap 'rm -rf "$scratch"' EXIT
# Nine header lines with the info line at 8, then the entries: name in
# columns 1-12, size 1 ending in column 21, date from column 24.
awk -v n="$entries" 'BEGIN {
  for (i = 1; i <= 9; i++) printf "header line %d\r\n", i
  for (i = 1; i <= n; i++) printf "F%07d.ZIP        1  01-01-94 x\r\n", i % 10000000
}' >"$scratch/ZKFILES.BBS"
# Both clean-up options off: the count and the header are what is checked.
printf '|\r\n|\r\n8\r\nN\r\nN\r\n80\r\nN\r\n' >"$scratch/MORVAL.CFG"
start=$(date +%s%N)
(cd "$scratch" && "$build/morval" "$scratch" </dev/null >"$scratch/OUT.TXT") ||
  { echo "count check: morval failed" >&2; exit 1; }
end=$(date +%s%N)
grouped=$(echo "$entries" | sed -e ':a' -e 's/\B[0-9]\{3\}\>/,&/' -e 'ta')
line=$(sed -n 8p "$scratch/ZKFILES.BBS" | tr -d '\r')
expected="Contains $grouped Bytes In $entries Files."
echo "count check: $entries entries in $(((end - start) / 1000000)) ms; line 8: $line"
case "$line" in
  *"$expected"*) echo "count check: passed" ;;
  *) echo "count check: expected \"$expected\" in line 8" >&2; exit 1 ;;
esac
