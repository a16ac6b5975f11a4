# The tally of the package checks, sourced by package-check.sh and
# windows-check.sh: check WHAT COMMAND... runs the command and prints
# "ok - WHAT" or "FAIL - WHAT".
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok - $what"
    passed=$((passed + 1))
  else
    echo "FAIL - $what"
    failed=$((failed + 1))
  fi
}
