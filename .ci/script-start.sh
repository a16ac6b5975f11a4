# What a CI script begins with, sourced after its set -euo pipefail:
#   arguments COUNT USAGE "$@"  stops with "usage: SCRIPT USAGE" (status 2)
#                               unless the script was given COUNT arguments
#   absolute_dir DIR            makes DIR where it is missing and prints its
#                               absolute path
# and the parallel jobs of its builds, jobs: JOBS (default: the number of
# processors), at most 8.
arguments() {
  local count=$1 usage=$2
  shift 2
  if [ $# -ne "$count" ]; then
    echo "usage: $0 $usage" >&2
    exit 2
  fi
}

absolute_dir() {
  mkdir -p "$1"
  (cd "$1" && pwd)
}

# An if, not a && list: a sourced file gives the status of its last
# command, which set -e would take for the script's own failure.
jobs=${JOBS:-$(nproc)}
if [ "$jobs" -gt 8 ]; then jobs=8; fi
