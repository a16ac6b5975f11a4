#!/usr/bin/env bash
# The floor of a run: the durable file work it cannot do without, done by
# coreutils in the area DIR. The list is replaced twice (once for the
# clean-up, once for the new header), each time by a copy that is synced
# before it is renamed over the list, and the directory is synced once
# the renames are made. Usage: bash bench/floor.sh DIR
set -euo pipefail
cd "$1"
for step in 1 2; do
  cp ZKFILES.BBS ".floor$step"
  sync ".floor$step"
  mv ".floor$step" ZKFILES.BBS
done
sync .
