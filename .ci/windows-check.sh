#!/usr/bin/env bash
# The Windows stage: cross-builds morval.exe and its tests with MinGW-w64,
# runs the tests under wine, runs the POSIX program and morval.exe on one
# area at once, makes the ZIP package and runs the unpacked morval.exe on a
# copy of the example area.
#
# Usage: .ci/windows-check.sh BUILD_DIR SOURCE_DIR
#
# It installs nothing: .ci/run brings the cross compiler, wine, unzip, groff,
# the GoogleTest sources and MinGW's zlib; a missing one stops the stage.
# libarchive for MinGW is built from Debian's source package into
# BUILD_DIR/libarchive (fetched once: a second run reuses it). The stage keeps
# its own wine prefix under BUILD_DIR and one wine server for all its runs,
# ended when the stage ends.
set -euo pipefail

. "$(dirname "$0")/script-start.sh"
arguments 2 "BUILD_DIR SOURCE_DIR" "$@"
build=$(absolute_dir "$1")
source=$(cd "$2" && pwd)

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null 2>&1 || missing+=(wine)
command -v unzip >/dev/null 2>&1 || missing+=(unzip)
command -v groff >/dev/null 2>&1 || missing+=(groff-base)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing packages: ${missing[*]} (.ci/run installs them on CI)" >&2
  exit 1
fi

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No prompts to fetch Mono or Gecko into a fresh prefix: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 || true  # one server for every run of the stage
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# libarchive for --sync, built once into the build tree and kept there.
bash "$source/.ci/libarchive-mingw.sh" "$build/libarchive"
cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" \
  -DMORVAL_WERROR=ON -DMORVAL_BENCH=OFF -DLibArchive_INCLUDE_DIR="$build/libarchive/include" \
  -DLibArchive_LIBRARY="$build/libarchive/lib/libarchive.a"
cmake --build "$build" -j "$jobs"
# A test process that wine fails to start now and then under load gets a
# second run; a test that fails twice fails the stage.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat until-pass:2

# --- both builds on one area -----------------------------------------------
# The POSIX program and morval.exe run on one area at once and must keep out
# of each other's way. POSIX_MORVAL names the POSIX program (.ci/run gives
# its build's); without it the stage builds one of its own.
posix=${POSIX_MORVAL:-}
if [ -z "$posix" ]; then
  cmake -S "$source" -B "$build/posix" -DMORVAL_TESTS=OFF -DMORVAL_BENCH=OFF >/dev/null
  cmake --build "$build/posix" -j "$jobs" --target morval >/dev/null
  posix="$build/posix/morval"
fi
bash "$source/tests/both_builds_one_area.sh" "$posix" "$build/morval.exe" 24

# --- the package ----------------------------------------------------------
work=$(mktemp -d /tmp/mvwin.XXX)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
rm -rf "$build/package"
(cd "$build" && cpack -G ZIP -B "$build/package") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
zip="$build/package/morval-$version-win64.zip"
unzip -q "$zip" -d "$work"
top="$work/morval-$version-win64"

. "$(dirname "$0")/checks.sh"
check "package is morval-$version-win64.zip" test -f "$zip"
for file in morval.exe README.txt morval.txt examples/run.cmd examples/area/ZKFILES.BBS \
  examples/area/MORVAL.CFG examples/expected/ZKFILES.BBS schema/area.schema.json \
  schema/check.schema.json schema/board.schema.json; do
  check "package holds $file" test -s "$top/$file"
done
for file in README.md examples/run.sh examples/.gitattributes examples/README.md; do
  check "package holds no $file" test ! -e "$top/$file"
done
# Every line of a text ends in CR LF: no LF without its CR.
crlf() { ! LC_ALL=C grep -q $'[^\r]$\|^$' "$1"; }
for file in README.txt morval.txt examples/run.cmd; do
  check "$file has CR LF line ends" crlf "$top/$file"
done
check "what the package ships calls morval what it is" speaks_of_itself "$top"
check "manual is plain text" bash -c "! grep -q '^\.TH' '$top/morval.txt' && grep -q SYNOPSIS '$top/morval.txt'"
check "manual marks the Windows differences" \
  bash -c "grep -q '^ON WINDOWS' '$top/morval.txt' && grep -q '\[Windows\] EXAMPLES' '$top/morval.txt'"
for words in "Unzip" "%ERRORLEVEL%" "schtasks /create" "--areas-from" "morval \"C:\\My BBS\\CFG\"" \
  "What differs from Linux" "not carried over"; do
  check "README.txt tells: $words" grep -qF -- "$words" "$top/README.txt"
done
for words in "morval-$version-win64" "MORVAL.LCK" "LongPathsEnabled" "Ctrl-C"; do
  check "README.txt tells: $words" grep -qF -- "$words" "$top/README.txt"
done
# README.txt has the folder renamed to C:\morval: each C:\morval\... it
# names is in the ZIP's top folder.
readme_paths=$(tr -d '\r' <"$top/README.txt" | grep -o 'C:\\morval\\[^ "<>]*' | sort -u)
check "README.txt names paths of the ZIP" test -n "$readme_paths"
while IFS= read -r path; do
  inside=${path#C:\\morval\\}
  check "README.txt's $path is in the ZIP" test -e "$top/${inside//\\//}"
done <<<"$readme_paths"
check "morval.txt starts with a byte-order mark" \
  bash -c "head -c 3 '$top/morval.txt' | cmp -s - <(printf '\xEF\xBB\xBF')"
check "README.txt is ASCII" bash -c "! tr -d '\r' <'$top/README.txt' | LC_ALL=C grep -q '[^ -~]'"
check "README.txt lists every exit status" \
  bash -c "for n in 0 1 2 3 4; do grep -q \"^    \$n  \" '$top/README.txt' || exit 1; done"
check "morval.exe is long-path aware" grep -q longPathAware "$top/morval.exe"
check "the help names no Linux drive" \
  bash -c "wine '$top/morval.exe' --help | grep -q 'COMSPEC=PROGRAM  *not needed' && ! wine '$top/morval.exe' --help | grep -q 'C: is /'"

# The example script, under cmd, on a copy it keeps.
cmdstatus=0
(cd "$work" && timeout 120 env -u COMSPEC wine cmd /c "$(winepath -w "$top/examples/run.cmd")" \
  "$(winepath -w "$top/morval.exe")" "$(winepath -w "$work/cmdarea")" </dev/null \
  >"$work/run-cmd.out" 2>&1) || cmdstatus=$?
check "run.cmd exits with 0" test "$cmdstatus" -eq 0
check "run.cmd leaves examples/expected/ZKFILES.BBS" \
  cmp -s "$work/cmdarea/ZKFILES.BBS" "$source/examples/expected/ZKFILES.BBS"
check "run.cmd shows what morval printed" grep -qF " Done ......" "$work/run-cmd.out"

# The user's way: in the area's directory, the configuration's directory
# as the argument, output redirected.
area="$work/area"
cp -R "$top/examples/area" "$area"
status=0
(cd "$area" && timeout 60 env -u COMSPEC wine "$top/morval.exe" "$(winepath -w "$area")" \
  </dev/null >"$work/out" 2>"$work/err") || status=$?
check "example run exits with 0" test "$status" -eq 0
check "example list equals examples/expected/ZKFILES.BBS" \
  cmp -s "$area/ZKFILES.BBS" "$source/examples/expected/ZKFILES.BBS"
check "example output ends with \" Done ......\" and an empty line" \
  bash -c "tail -c 16 '$work/out' | cmp -s - <(printf ' Done ......\r\n\r\n')"
check "example run leaves no work file" \
  test -z "$(find "$area" -maxdepth 1 \( -iname BUILD.ZK -o -iname MORVAL.TMP -o -name '.morval-copy.*' \) -print)"
# README.txt's lines, with its example paths put on this stage's tree:
# the area folder D:\BBS\FILES, MORVAL.CFG's folder C:\BBS\CFG, the log
# C:\BBS\morval.log and the program C:\morval\morval.exe.
board="$work/board"
mkdir -p "$board/cfg" "$board/files/AREA1" "$board/files/KÄSE"
cp "$top/examples/area/MORVAL.CFG" "$board/cfg/"
for dir in AREA1 KÄSE; do cp "$top/examples/area/ZKFILES.BBS" "$board/files/$dir/"; done
# readme_on_board SED_RANGE [CFG_DIR]: those lines of README.txt, ready for cmd.
readme_on_board() {
  local exe files cfg log
  exe=$(winepath -w "$top/morval.exe" | sed 's/\\/\\\\/g')
  files=$(winepath -w "$board/files" | sed 's/\\/\\\\/g')
  cfg=$(winepath -w "${2:-$board/cfg}" | sed 's/\\/\\\\/g')
  log=$(winepath -w "$board/morval.log" | sed 's/\\/\\\\/g')
  tr -d '\r' <"$top/README.txt" | sed -n "$1" |
    sed -e 's/^    //' -e "s|^morval.exe |C:\\\\morval\\\\morval.exe |" \
      -e "s|C:\\\\morval\\\\morval.exe|$exe|g" -e "s|D:\\\\BBS\\\\FILES|$files|g" \
      -e "s|C:\\\\BBS\\\\CFG|$cfg|g" -e "s|C:\\\\BBS\\\\morval.log|$log|g" -e 's/$/\r/'
}
# The many-areas recipe, run as written by cmd, over a folder whose name
# is not ASCII (dir writes it in the OEM code page).
readme_on_board '/^    cd \/d D:\\BBS\\FILES\r*$/,/^    if errorlevel 1 echo some areas failed/p' \
  >"$work/areas.cmd"
check "README.txt's many-areas recipe is four lines" test "$(wc -l <"$work/areas.cmd")" -eq 4
(cd "$work" && timeout 120 env -u COMSPEC wine cmd /c "$(winepath -w "$work/areas.cmd")" \
  </dev/null >"$work/areas.out" 2>&1) || true
for dir in AREA1 KÄSE; do
  check "README.txt's many-areas recipe updates $dir" \
    cmp -s "$board/files/$dir/ZKFILES.BBS" "$source/examples/expected/ZKFILES.BBS"
done
# The log line, on a run that fails (no MORVAL.CFG where it is looked
# for): the DOS lines (the banner's frame) and the cause line in one
# file, all UTF-8.
readme_on_board '/^    morval.exe C:\\BBS\\CFG <nul >>C:\\BBS\\morval.log 2>&1\r*$/p' "$board/nocfg" \
  >"$work/log.cmd"
check "README.txt's log line is one line" test "$(wc -l <"$work/log.cmd")" -eq 1
(cd "$board/files/AREA1" && timeout 120 env -u COMSPEC wine cmd /c "$(winepath -w "$work/log.cmd")" \
  </dev/null >/dev/null 2>&1) || true
check "README.txt's log line makes a log with the cause" grep -qF "MORVAL.CFG" "$board/morval.log"
check "README.txt's log line makes a log that is all UTF-8" \
  bash -c "iconv -f utf-8 -t utf-8 '$board/morval.log' >/dev/null && grep -qF '╔' '$board/morval.log'"

# An area deeper than 260 characters through a drive letter mapped to it
# (wine starts no program in a directory that deep), in a board run.
deep="$work/deep"
for level in $(seq 30); do deep="$deep/DIRECTORY$level"; done
mkdir -p "$deep"
cp "$top/examples/area/ZKFILES.BBS" "$deep/"
letter=""
for candidate in m n o p q r s t u v w x y; do
  [ -e "$WINEPREFIX/dosdevices/$candidate:" ] || { letter=$candidate; break; }
done
if [ -n "$letter" ]; then
  ln -s "$deep" "$WINEPREFIX/dosdevices/$letter:"
  (cd "$work" && timeout 60 env -u COMSPEC wine "$top/morval.exe" --area "${letter^^}:\\" \
    "$(winepath -w "$board/cfg")" </dev/null >"$work/deep.out" 2>&1) || true
  rm -f "$WINEPREFIX/dosdevices/$letter:"
fi
check "an area deeper than 260 characters is updated through a mapped drive" \
  cmp -s "$deep/ZKFILES.BBS" "$source/examples/expected/ZKFILES.BBS"

if [ "$failed" -ne 0 ]; then
  echo "--- README.txt's recipe:"
  cat "$work/areas.cmd" "$work/areas.out" 2>/dev/null || true
  echo "--- the deep area's run:"
  cat "$work/deep.out" 2>/dev/null || true
  echo "--- output (exit status $status):"
  cat -v "$work/out" | tail -n 40
  echo "--- standard error:"
  tail -n 20 "$work/err"
  echo "--- run.cmd (exit status $cmdstatus):"
  tail -n 20 "$work/run-cmd.out" 2>/dev/null || true
fi
echo "windows-check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
