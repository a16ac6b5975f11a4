#!/usr/bin/env bash
# Runs morval on a scratch copy of the bundled file area and shows what it
# printed and the list it left; the scratch copy is removed at the end and
# the bundled files are never touched.
#
# Usage: run.sh [MORVAL]   (default: build/morval of the source tree this
# script lies in, else the morval on the PATH)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ge 1 ]; then
  binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
elif [ -x "$here/../build/morval" ]; then
  binary=$here/../build/morval
else
  binary=$(command -v morval) || {
    echo "run.sh: no morval on the PATH; name the program: $0 path/to/morval" >&2
    exit 2
  }
fi
# A short name: the program sees host directories through their DOS 8.3 names.
scratch=$(mktemp -d /tmp/mvex.XXX)
trap 'rm -rf "$scratch"' EXIT
cp "$here"/area/* "$scratch"/
cd "$scratch"
# The configuration file lies in the same directory; its host path is also
# its DOS path, since drive C: is the host root.
status=0
MORVAL_CHARSET=utf-8 "$binary" "$scratch" </dev/null >output.txt || status=$?
echo "== what morval printed (output redirected to a file; exit status $status)"
tr -d '\r' <output.txt
echo "== ZKFILES.BBS afterwards"
tr -d '\r' <ZKFILES.BBS | iconv -f CP437 -t UTF-8
exit "$status"
