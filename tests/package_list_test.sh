#!/usr/bin/env bash
# The one package list: every package the CMake files look for is in it,
# each is named once, and packages.sh, run by a user who is not root, names
# the one apt-get line for what is missing and stops, or passes when
# nothing is.
#
# Usage: package_list_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
failed=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok - $what"; else echo "FAIL - $what"; failed=1; fi
}

check "every package the CMake files look for is listed" bash "$source/.ci/package-list-check.sh" "$source"
twice=$(grep -vE '^[[:space:]]*(#|$)' "$source/packages.txt" | awk '{print $1}' | sort | uniq -d)
check "each package is named once" test -z "$twice"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$source/packages.sh" "$scratch/"
chmod -R a+rX "$scratch"
# As root, the script would install: it runs as nobody instead.
as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
  else
    "$@"
  fi
}
printf '%s\n' '# a list' 'no-such-package /no/such/file build' 'sh-package sh build' \
  'ci-only /no/such/tool ci' >"$scratch/packages.txt"
status=0
as_user bash "$scratch/packages.sh" build 2>"$scratch/said" || status=$?
check "a missing package stops the build stage" test "$status" -eq 1
check "the line to install it is said" grep -qx '  sudo apt-get install -y no-such-package' "$scratch/said"
status=0
as_user bash "$scratch/packages.sh" ci build 2>"$scratch/said" || status=$?
check "every stage asked for is looked at" grep -qx '  sudo apt-get install -y no-such-package ci-only' "$scratch/said"
printf '%s\n' 'sh-package sh,/bin build' 'ci-only /no/such/tool ci' >"$scratch/packages.txt"
check "nothing missing passes" as_user bash "$scratch/packages.sh"
exit $failed
