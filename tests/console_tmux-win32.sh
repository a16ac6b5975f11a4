#!/usr/bin/env bash
# morval.exe under wine in a tmux pane, end to end: a shell has a line on
# the screen; a run without MORVAL.CFG draws the banner and the help
# screen, reads its two keys from the console and gives the shell's screen
# back; one whose keys run out leaves the help screen's lines; with output
# redirected the prompts still show on the console; a cause line shows a
# code page 437 name by its letters; a wait for a held area is said and
# Ctrl-C ends it; a board's progress line shows a name by its letters; a
# run with the example configuration updates the list.
#
# Usage: tests/console_tmux-win32.sh MORVAL_EXE SOURCE_DIR
# Exit status 77 (skipped) without tmux or wine.
set -euo pipefail
exe=$1
source=$2
command -v tmux >/dev/null 2>&1 || { echo "tmux is missing"; exit 77; }
command -v wine >/dev/null 2>&1 || { echo "wine is missing"; exit 77; }
export WINEDEBUG=-all

work=$(mktemp -d /tmp/mvtx.XXX)
socket="morval-win-$$"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cp "$source/examples/area/ZKFILES.BBS" "$work/"
area=$(winepath -w "$work")

screen() { tmux -L "$socket" capture-pane -p; }
# wait_for TEXT: until the pane shows the text, at most 60 s.
wait_for() {
  for _ in $(seq 600); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "FAIL - the pane never showed: $1"
  screen
  exit 1
}
# hold_lock FILE SECONDS: a lock file made and its byte locked for that
# long in the background ($holder), as the Linux build and upload tools
# lock it.
hold_lock() {
  : >"$1"
  python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "r+"); fcntl.lockf(f, fcntl.LOCK_EX, 1, 0); time.sleep(float(sys.argv[2]))' \
    "$1" "$2" &
  holder=$!
  sleep 0.5
}
failed=0
check() {
  if eval "$2"; then echo "ok - $1"; else
    echo "FAIL - $1"
    failed=1
  fi
}

tmux -L "$socket" new-session -d -x 100 -y 30 "env PS1='$ ' bash --norc --noprofile"
wait_for '$'
tmux -L "$socket" send-keys "cd '$work' && clear && echo before-line && wine '$exe' '$area' 2>/dev/null; echo ended=\$?" Enter

wait_for "Press Any Key For A Brief Help Screen"
check "the banner is drawn" 'screen | grep -qF "ZK MORVAL  Directory Totaler"'
check "the first help page is drawn" 'screen | grep -qF "The MORVAL.CFG File Could Not Be Found"'
tmux -L "$socket" send-keys a
wait_for "Press Any Key To Return To System."
check "the first key brought the second page" 'screen | grep -qF "Syntax = Morval C:"'
tmux -L "$socket" send-keys b
wait_for "ended=1"  # the help screen's status
check "the shell's screen is given back" \
  '[ "$(screen | head -n 1)" = before-line ] && ! screen | grep -qF "ZK MORVAL"'
check "the list is untouched" 'cmp -s "$work/ZKFILES.BBS" "$source/examples/area/ZKFILES.BBS"'

# Keys from a file that ends: the first wait ends the run on the help
# screen, before the user's screen is put back; its lines stay to be read.
tmux -L "$socket" send-keys "clear && wine '$exe' '$area' </dev/null 2>/dev/null; echo third=\$?" Enter
wait_for "third=1"
check "a run ended on the help screen leaves its lines" \
  'screen | grep -qF "Press Any Key For A Brief Help Screen"'

# Output redirected, keys on the console: the prompts are shown on the
# console too, so the run does not look hung; the file gets the lines.
# (Standard error stays on the pane: wine gives a program no console when
# neither output is a terminal.)
tmux -L "$socket" send-keys "clear && wine '$exe' 'C:\\NOWHERE' >'$work/out.txt'; echo fourth=\$?" Enter
wait_for "morval: Press Any Key For A Brief Help Screen"
tmux -L "$socket" send-keys a
wait_for "morval: Press Any Key To Return To System."
tmux -L "$socket" send-keys b
wait_for "fourth=1"
check "the redirected file has the help screen" \
  'grep -qF "Press Any Key To Return To System." "$work/out.txt"'

# A cause line on the console: a code page 437 name shows as its letter.
tmux -L "$socket" send-keys "clear && LC_ALL=C.UTF-8 wine '$exe' 'C:\\KÄSE' </dev/null >/dev/null; echo fifth=\$?" Enter
wait_for "fifth=1"
check "the cause line shows the DOS path's letters" \
  'screen | grep -qF "reading C:\\KÄSE\\MORVAL.CFG"'

cp "$source/examples/area/MORVAL.CFG" "$work/"

# A held area (the lock file's byte, as the Linux build and upload tools
# lock it): the wait is said with the way to end it, and Ctrl-C ends it
# with status 4, the list untouched.
hold_lock "$work/MORVAL.LCK" 60
tmux -L "$socket" send-keys "clear && MORVAL_LOCK_WAIT=30 wine '$exe' '$area'; echo held=\$?" Enter
wait_for "morval: waiting for another run in this area; Ctrl-C ends the wait"
tmux -L "$socket" send-keys C-c
wait_for "held=4"
kill "$holder" 2>/dev/null || true
check "Ctrl-C ended the wait" 'screen | grep -qF "the wait for it was ended by Ctrl-C"'
check "the held area's list is untouched" \
  'cmp -s "$work/ZKFILES.BBS" "$source/examples/area/ZKFILES.BBS"'

# A board's progress line on the console shows an area's name by its
# letters (the area waits for its lock, so the line stays a while).
mkdir -p "$work/KÄSE"
cp "$source/examples/area/ZKFILES.BBS" "$work/KÄSE/"
hold_lock "$work/KÄSE/MORVAL.LCK" 20
tmux -L "$socket" send-keys "clear && LC_ALL=C.UTF-8 MORVAL_LOCK_WAIT=3 wine '$exe' --area '$area\\KÄSE' '$area' 2>/dev/null; echo board=\$?" Enter
wait_for "area 1 of 1: "
check "the progress line shows the area's letters" 'screen | grep -qF "area 1 of 1: $area\\KÄSE"'
wait_for "board=4"
kill "$holder" 2>/dev/null || true

tmux -L "$socket" send-keys "clear && wine '$exe' '$area'; echo second=\$?" Enter
wait_for "second=0"
check "a run in the pane updates the list" \
  'cmp -s "$work/ZKFILES.BBS" "$source/examples/expected/ZKFILES.BBS"'
check "the pane is the shell's again" '! screen | grep -qF "Working..."'
exit "$failed"
