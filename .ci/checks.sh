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

# What is shipped calls morval what it is, never a copy of another program:
# no file under DIR (a .gz one read decompressed) holds these words.
speaks_of_itself() {
  local found
  found=$(find "$1" -type f -print0 | while IFS= read -r -d '' file; do
    case $file in *.gz) gzip -dc "$file" ;; *) cat "$file" ;; esac |
      grep -aioE "rebuil[a-z]*|original's|of the same name" | sed "s|^|$file: |"
  done)
  [ -z "$found" ] || { echo "$found" | head -5; return 1; }
}
