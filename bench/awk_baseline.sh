#!/usr/bin/env bash
# A plain script doing a run's work on the list in the area DIR, as a
# baseline: one awk pass counts the entries after the nine header lines
# (blank lines dropped) and adds up their sizes from columns 14-21; a
# second drops the blank lines, blanks a date's leading zero and writes
# the totals as line 8. The result replaces the list through a synced
# copy, and the directory is synced. Its header line is not the run's: it
# is the work, not the bytes, that is compared. Usage:
# bash bench/awk_baseline.sh DIR
set -euo pipefail
cd "$1"
export LC_ALL=C
totals=$(awk -v RS='\r\n' '
  /^ *$/ { next }
  ++kept > 9 {
    if (substr($0, 1, 8) != "        ") entries++
    size = substr($0, 14, 8); gsub(/[^0-9]/, "", size); total += size
  }
  END { printf "Contains %.0f Bytes In %d Files.", total, entries }' ZKFILES.BBS)
awk -v RS='\r\n' -v ORS='\r\n' -v totals="$totals" '
  /^ *$/ { next }
  ++kept == 8 { print totals; next }
  substr($0, 24, 1) == "0" { $0 = substr($0, 1, 23) " " substr($0, 25) }
  { print }' ZKFILES.BBS > .awk.new
sync .awk.new
mv .awk.new ZKFILES.BBS
sync .
