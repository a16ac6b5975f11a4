#!/usr/bin/env bash
# Builds the Debian package of a built tree and checks what a user gets from
# it: the package's fields and files, lintian's verdict, the unpacked program
# run on a copy of the example file area and through the installed example
# script, and the manual page.
#
# Usage: .ci/package-check.sh BUILD_DIR SOURCE_DIR
#
# It installs nothing: .ci/run brings the tools it needs. Run on its own, a
# missing lintian is not checked and the manual page check falls back to
# whatever reader is there.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
if [ ! -f "$build/CPackConfig.cmake" ]; then
  echo "$build is not a configured build directory (no CPackConfig.cmake)" >&2
  exit 2
fi

. "$(dirname "$0")/checks.sh"

has_tool() { command -v "$1" >/dev/null 2>&1; }

for tool in cpack dpkg dpkg-deb; do
  if ! has_tool "$tool"; then
    echo "$tool is missing: cannot build or unpack the package" >&2
    exit 1
  fi
done

# The program takes its directory argument as a DOS path, whose parts hold
# at most eight characters and a three-character extension: the scratch
# directory's name must fit that.
work=$(mktemp -d /tmp/mvpk.XXX)
trap 'rm -rf "$work"' EXIT

# --- the package ----------------------------------------------------------
packages="$build/package"
rm -rf "$packages"
if ! (cd "$build" && cpack -G DEB -B "$packages") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "cpack -G DEB failed" >&2
  exit 1
fi
debs=("$packages"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  cat "$work/cpack.log"
  echo "cpack made no single .deb in $packages" >&2
  exit 1
fi
deb=${debs[0]}
echo "package: $deb"

field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
has_libc_dependency() { field Depends | grep -Eq '(^|[ ,])libc6([ ,(]|$)'; }
# The program loads libarchive for --sync itself, unseen by dpkg-shlibdeps.
has_libarchive_dependency() { field Depends | grep -Eq '(^|[ ,])libarchive[0-9]'; }

check "package is named morval" test "$(field Package)" = morval
check "package version is the project's ($version)" test "$(field Version)" = "$version"
check "package architecture is the host's" test "$(field Architecture)" = "$(dpkg --print-architecture)"
check "package section is utils" test "$(field Section)" = utils
check "package names a maintainer" test -n "$(field Maintainer)"
check "package depends on libc6" has_libc_dependency
check "package depends on libarchive" has_libarchive_dependency

root="$work/root"
dpkg -x "$deb" "$root"
page_gz="$root/usr/share/man/man1/morval.1.gz"
page="$work/morval.1"
check "program is /usr/bin/morval" test -x "$root/usr/bin/morval"
check "manual page is /usr/share/man/man1/morval.1.gz" test -s "$page_gz"
[ -s "$page_gz" ] && gzip -dc "$page_gz" >"$page"
check "copyright file is /usr/share/doc/morval/copyright" test -s "$root/usr/share/doc/morval/copyright"
for kind in area check board; do
  check "JSON Schema /usr/share/doc/morval/schema/$kind.schema.json is the source's" \
    cmp -s "$source/doc/schema/$kind.schema.json" "$root/usr/share/doc/morval/schema/$kind.schema.json"
done
check "what the package ships calls morval what it is" speaks_of_itself "$root"
if [ -d "$source/examples" ]; then
  same_examples() {
    diff -r -x .gitattributes -x run.cmd "$source/examples" "$root/usr/share/doc/morval/examples" \
      >/dev/null && [ ! -e "$root/usr/share/doc/morval/examples/.gitattributes" ] &&
      [ ! -e "$root/usr/share/doc/morval/examples/run.cmd" ]
  }
  check "examples are /usr/share/doc/morval/examples (without git settings or run.cmd)" \
    same_examples
fi

# --- lintian ----------------------------------------------------------------
# Clean even of the pedantic and informational tags.
lintian_clean() {
  lintian --pedantic -I --no-tag-display-limit "$deb" >"$work/lintian.out" 2>&1 || true
  if grep -qE '^[EWIPX]: ' "$work/lintian.out"; then
    grep -E '^[EWIPX]: ' "$work/lintian.out"
    return 1
  fi
  return 0
}
if has_tool lintian; then
  check "lintian --pedantic -I reports nothing" lintian_clean
else
  echo "lintian is missing: not checked (.ci/run installs it)"
fi

# --- a run on the example area --------------------------------------------
if [ -f "$source/examples/area/ZKFILES.BBS" ]; then
  area="$work/area"
  cp -R "$source/examples/area" "$area"
  # Drive C: is the host's root only without a mapping of its own, and the
  # built-in interpreter runs the copy commands only without COMSPEC.
  clean_env=(-u COMSPEC)
  for name in $(compgen -e); do
    case $name in MORVAL_*) clean_env+=(-u "$name") ;; esac
  done
  status=0
  (cd "$area" && timeout 60 env "${clean_env[@]}" "$root/usr/bin/morval" "$area" \
    </dev/null >"$work/out" 2>"$work/err") || status=$?

  list_has_info_line() { grep -aq "Dirrectory Contains" "$area/ZKFILES.BBS"; }
  output_ends_done() { tail -c 16 "$work/out" | cmp -s - <(printf ' Done ......\r\n\r\n'); }
  no_work_files_left() {
    [ -z "$(find "$area" -maxdepth 1 \( -iname BUILD.ZK -o -iname MORVAL.TMP \) -print)" ]
  }
  before=$failed
  check "example run exits with 0" test "$status" -eq 0
  check "example list holds the info line" list_has_info_line
  check "example output ends with \" Done ......\" and an empty line" output_ends_done
  check "example run leaves no work file" no_work_files_left
  if [ "$failed" -ne "$before" ]; then
    echo "--- output (exit status $status):"
    cat -v "$work/out" | tail -n 40
    echo "--- standard error:"
    tail -n 20 "$work/err"
    echo "--- ZKFILES.BBS:"
    cat -v "$area/ZKFILES.BBS" | head -n 20
  fi
else
  check "example area examples/area/ZKFILES.BBS exists" false
fi

# --- the installed example script ------------------------------------------
[ -n "${clean_env+x}" ] || clean_env=(-u COMSPEC)
example_script_runs() {
  local before after
  before=$(find /tmp -maxdepth 1 -name 'mvex.*' 2>/dev/null | sort)
  (cd "$work" && env "${clean_env[@]}" PATH="$root/usr/bin:$PATH" \
    bash "$root/usr/share/doc/morval/examples/run.sh" </dev/null >"$work/example.out" 2>&1) || {
    cat "$work/example.out"
    return 1
  }
  after=$(find /tmp -maxdepth 1 -name 'mvex.*' 2>/dev/null | sort)
  grep -q "Dirrectory Contains" "$work/example.out" && [ "$before" = "$after" ]
}
if [ -f "$root/usr/share/doc/morval/examples/run.sh" ]; then
  check "the installed example script runs from where it is and cleans up" example_script_runs
fi

# --- the manual page ------------------------------------------------------
quiet_and_clean() { # quiet_and_clean COMMAND...: succeeds, says nothing on stderr
  if "$@" >"$work/page.out" 2>"$work/page.err" && [ ! -s "$work/page.err" ]; then
    return 0
  fi
  cat "$work/page.err"
  return 1
}
man_reads_page() {
  quiet_and_clean env LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat MANWIDTH=80 man --warnings -l "$page" &&
    grep -q SYNOPSIS "$work/page.out"
}
page_starts_with_th() {
  [ -s "$page" ] && grep -v '^\.\\"' "$page" | head -n 1 | grep -q '^\.TH '
}
if has_tool man; then
  check "man -l reads the manual page without warnings" man_reads_page
elif command -v groff >/dev/null 2>&1; then
  check "groff formats the manual page without warnings" quiet_and_clean groff -man -Tutf8 -ww -z "$page"
elif command -v mandoc >/dev/null 2>&1; then
  check "mandoc finds no error in the manual page" mandoc -T lint -W error "$page"
else
  check "manual page starts with .TH (no reader to check it with)" page_starts_with_th
fi

echo "package-check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
