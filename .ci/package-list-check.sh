#!/usr/bin/env bash
# Every package the CMake files look for is named in packages.txt: each
# find_path's file, each find_package's header and each find_program's
# command is what some line of the list shows.
#
# Usage: .ci/package-list-check.sh SOURCE_DIR
set -euo pipefail
source=${1:-.}
list=$source/packages.txt
shown=$(grep -vE '^[[:space:]]*(#|$)' "$list" | awk '{print $2}' | tr , '\n')
cmake_files=$(cd "$source" && git ls-files -- 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' 2>/dev/null ||
  find . -name CMakeLists.txt -o -name '*.cmake')

# A file ends a path the list shows; a command is one it shows.
listed_file() { grep -qE "/$1\$" <<<"$shown"; }
listed_command() { grep -qxF "$1" <<<"$shown"; }

# The header each package that CMake finds by name brings; Threads is the
# C library's own.
header_of() {
  case $1 in
    GTest) echo gtest/gtest.h ;;
    benchmark) echo benchmark/benchmark.h ;;
    LibArchive) echo archive.h ;;
    Threads) echo "" ;;
    *) echo "unknown:$1" ;;
  esac
}

status=0
fail() { echo "packages.txt names no package for $1 ($2)" >&2; status=1; }
for file in $cmake_files; do
  while IFS= read -r call; do
    words=$(sed -E 's/^[^(]*\(//; s/\).*//' <<<"$call")
    read -r -a word <<<"$words"
    case $call in
      find_path*) listed_file "${word[1]}" || fail "${word[1]}" "$file" ;;
      find_package*)
        header=$(header_of "${word[0]}")
        [ -z "$header" ] || { [[ $header != unknown:* ]] && listed_file "$header"; } ||
          fail "find_package(${word[0]})" "$file"
        ;;
      find_program*)
        names=("${word[@]:1}")
        [ "${names[0]}" = NAMES ] && names=("${names[@]:1}")
        found=false
        for name in "${names[@]}"; do
          name=${name//\$\{MORVAL_MINGW_PREFIX\}/x86_64-w64-mingw32}
          listed_command "$name" && found=true
        done
        $found || fail "find_program(${names[*]})" "$file"
        ;;
    esac
  done < <(grep -hoE '(find_path|find_package|find_program)\([^)]*\)' "$source/$file")
done
exit $status
