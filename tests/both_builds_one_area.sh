#!/usr/bin/env bash
# The POSIX build and the Windows build (under wine) on one area at once, as
# when a share is updated from both sides: each round starts both on a fresh
# copy of one area of about 20,000 entries, with configurations whose
# results differ (one tidies the list and frames the info line 80 wide, the
# other leaves the lines as they are and frames it 78 wide), one build
# first at random and the other a random moment after, while the first is
# at work. The list must end as one of the two
# orders of the runs leaves it, both runs must complete, and no work file
# may be left. The two builds see each other only through the byte lock on
# MORVAL.LCK.
#
# Usage: tests/both_builds_one_area.sh POSIX_MORVAL MORVAL_EXE [ROUNDS]
# (wine as the caller set it up: WINEPREFIX and a running wine server.)
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 POSIX_MORVAL MORVAL_EXE [ROUNDS]" >&2
  exit 2
fi
posix=$(realpath "$1")
exe=$(realpath "$2")
rounds=${3:-24}
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/mvboth.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The example's header, then its entries (with their leading-zero dates)
# again and again, a blank line after each pass, for the clean-up to change.
example="$source/examples/area/ZKFILES.BBS"
{
  head -n 9 "$example"
  for _ in $(seq 700); do
    tail -n +10 "$example"
    printf '\r\n'
  done
} >"$work/list"

mkdir "$work/tidy" "$work/plain"
cp "$source/examples/area/MORVAL.CFG" "$work/tidy/MORVAL.CFG"
sed -e '4s/^Y/N/' -e '5s/^Y/N/' -e '6s/^80/78/' "$work/tidy/MORVAL.CFG" >"$work/plain/MORVAL.CFG"

export MORVAL_LOCK_WAIT=120
unset COMSPEC MORVAL_DRIVE_C

# Each run notes when it started and ended (seconds) in OUT.time.
runPosix() {
  (cd "$1" && date +%s.%N >"$3.time" && "$posix" "$work/$2" </dev/null >"$3.out" 2>&1)
  local status=$?
  date +%s.%N >>"$3.time"
  return $status
}
runWindows() {
  (cd "$1" && date +%s.%N >"$3.time" &&
    wine "$exe" "$(winepath -w "$work/$2")" </dev/null >"$3.out" 2>&1)
  local status=$?
  date +%s.%N >>"$3.time"
  return $status
}
# Whether the two runs' times overlap, so that one had to wait for the other.
overlapped() {
  awk 'FNR == 1 { start[FILENAME] = $1 } FNR == 2 { end[FILENAME] = $1 }
       END { n = 0; for (f in start) { s[n] = start[f]; e[n] = end[f]; n++ }
             exit !(s[0] < e[1] && s[1] < e[0]) }' "$1" "$2"
}

# The two lists one order or the other leaves.
for order in "tidy plain" "plain tidy"; do
  set -- $order
  area="$work/order-$1-first"
  mkdir "$area"
  cp "$work/list" "$area/ZKFILES.BBS"
  runPosix "$area" "$1" "$area.1"
  runPosix "$area" "$2" "$area.2"
done
if cmp -s "$work/order-tidy-first/ZKFILES.BBS" "$work/order-plain-first/ZKFILES.BBS" ||
  cmp -s "$work/order-tidy-first/ZKFILES.BBS" "$work/list"; then
  echo "both_builds_one_area: the two orders do not give different lists" >&2
  exit 1
fi

tidyFirst=0
plainFirst=0
other=0
failedRuns=0
overlaps=0
for round in $(seq "$rounds"); do
  area="$work/round$round"
  mkdir "$area"
  cp "$work/list" "$area/ZKFILES.BBS"
  # The builds swap configurations each round. Which one starts first is
  # random; the other follows while the first is still at work: within
  # 0.6 s of the Windows run (wine takes a moment to start a program, and
  # a run under it is slower), within 0.1 s of the POSIX one.
  if [ $((round % 2)) -eq 0 ]; then windowsConfig=tidy posixConfig=plain; else
    windowsConfig=plain posixConfig=tidy
  fi
  windowsStatus=0 posixStatus=0
  if [ $((RANDOM % 3)) -ne 0 ]; then
    runWindows "$area" "$windowsConfig" "$area.windows" &
    windows=$!
    sleep "0.$((RANDOM % 6))$((RANDOM % 10))"
    runPosix "$area" "$posixConfig" "$area.posix" || posixStatus=$?
  else
    runPosix "$area" "$posixConfig" "$area.posix" &
    posixRun=$!
    sleep "0.0$((RANDOM % 10))"
    runWindows "$area" "$windowsConfig" "$area.windows" &
    windows=$!
    wait "$posixRun" || posixStatus=$?
  fi
  wait "$windows" || windowsStatus=$?
  overlapped "$area.windows.time" "$area.posix.time" && overlaps=$((overlaps + 1))

  if [ "$windowsStatus" -ne 0 ] || [ "$posixStatus" -ne 0 ]; then
    failedRuns=$((failedRuns + 1))
    echo "round $round: exit statuses windows $windowsStatus, posix $posixStatus" >&2
    tail -n 3 "$area.windows.out" "$area.posix.out" >&2
  fi
  if cmp -s "$area/ZKFILES.BBS" "$work/order-tidy-first/ZKFILES.BBS"; then
    tidyFirst=$((tidyFirst + 1))
  elif cmp -s "$area/ZKFILES.BBS" "$work/order-plain-first/ZKFILES.BBS"; then
    plainFirst=$((plainFirst + 1))
  else
    other=$((other + 1))
    echo "round $round: a list of $(stat -c %s "$area/ZKFILES.BBS") bytes that no order gives" >&2
  fi
  left=$(find "$area" -maxdepth 1 \( -iname BUILD.ZK -o -iname MORVAL.TMP -o -name '.morval-copy.*' \) -print)
  if [ -n "$left" ] || [ -s "$area/MORVAL.LCK" ]; then
    other=$((other + 1))
    echo "round $round: left behind: $left $(ls -l "$area/MORVAL.LCK" 2>&1)" >&2
  fi
  rm -rf "$area" "$area".*
done

echo "both_builds_one_area: $rounds rounds: $tidyFirst as tidy-then-plain leaves it," \
  "$plainFirst as plain-then-tidy, $other otherwise; $failedRuns with a failed run;" \
  "the two runs overlapped in $overlaps"
[ "$other" -eq 0 ] && [ "$failedRuns" -eq 0 ]
