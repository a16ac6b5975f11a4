#!/usr/bin/env bash
# Runs morval on a scratch copy of the bundled file area and shows what it
# printed and the list it left. The tracked files are never touched.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$(cd "$(dirname "${1:-build/morval}")" && pwd)/$(basename "${1:-build/morval}")
# A short name: the program sees host directories through their DOS 8.3 names.
scratch=$(mktemp -d /tmp/mvex.XXX)
cp "$here"/area/* "$scratch"/
cd "$scratch"
# The configuration file lies in the same directory; its host path is also
# its DOS path, since drive C: is the host root.
"$binary" "$scratch" </dev/null >output.txt
echo "== what morval printed (output redirected to a file)"
tr -d '\r' <output.txt | iconv -f CP437 -t UTF-8
echo "== ZKFILES.BBS afterwards ($scratch)"
tr -d '\r' <ZKFILES.BBS | iconv -f CP437 -t UTF-8
