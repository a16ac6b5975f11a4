#!/usr/bin/env bash
# Makes sure the packages of packages.txt that the given stages need
# (build when none is given) are installed. Run as root, it installs the
# missing ones with one apt-get update and one apt-get install; run as
# another user, it prints the one apt-get install line they need and stops.
#
# Usage: packages.sh [STAGE]...   (build, ci, windows; see packages.txt)
set -euo pipefail
list=$(dirname "$0")/packages.txt
stages=("${@:-build}")

present_one() { if [[ $1 == /* ]]; then [ -e "$1" ]; else command -v "$1" >/dev/null 2>&1; fi; }
present() {
  local item
  for item in ${1//,/ }; do present_one "$item" || return 1; done
}

missing=()
while read -r package shows needs; do
  [[ -z $package || $package == \#* ]] && continue
  for stage in "${stages[@]}"; do
    if [[ " $needs " == *" $stage "* ]]; then
      present "$shows" || missing+=("$package")
      break
    fi
  done
done <"$list"

[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "packages.sh: missing packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "packages.sh: installing ${missing[*]}" >&2
apt-get update -qq >/dev/null
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
