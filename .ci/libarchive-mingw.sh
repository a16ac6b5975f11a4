#!/usr/bin/env bash
# Builds a static libarchive for the MinGW-w64 target from Debian's own
# source package, for the Windows build's --sync.
#
# Usage: .ci/libarchive-mingw.sh PREFIX
#
# PREFIX gets include/archive.h, include/archive_entry.h and
# lib/libarchive.a; a PREFIX that has them already is kept as it is. The
# source package comes through apt with a source list of its own under
# PREFIX, so the system's apt configuration is neither read nor changed;
# apt checks the files against the archive's signed index.
#
# Debian packages no MinGW bzip2, xz, zstd, lz4, OpenSSL or libxml2: the
# library reads with zlib alone (ZIP stored and deflated, gzip, tar, 7z
# stored or deflated; no LZMA, bzip2 or zstd members, no XAR).
set -euo pipefail

. "$(dirname "$0")/script-start.sh"
arguments 1 PREFIX "$@"
prefix=$(absolute_dir "$1")
toolchain=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake

if [ -f "$prefix/lib/libarchive.a" ] && [ -f "$prefix/include/archive.h" ]; then
  exit 0
fi

missing=()
command -v dpkg-source >/dev/null 2>&1 || missing+=(dpkg-dev)
[ -f /usr/x86_64-w64-mingw32/include/zlib.h ] || missing+=(libz-mingw-w64-dev)
[ -f /usr/share/keyrings/debian-archive-keyring.gpg ] || missing+=(debian-archive-keyring)
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing packages: ${missing[*]} (.ci/run installs them on CI)" >&2
  exit 1
fi

work="$prefix/work"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/download"
# The source package comes from where this machine's Debian packages come
# from: its own Debian entries (those signed with Debian's archive key),
# made source entries, in a list of this script's own.
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && grep -q 'debian-archive-keyring' "$file" || continue
  sed 's/^Types:.*/Types: deb-src/' "$file" >"$work/apt/$(basename "$file")"
done
sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list 2>/dev/null >"$work/apt/list" || true
if ! ls "$work"/apt/*.sources >/dev/null 2>&1 && [ ! -s "$work/apt/list" ]; then
  echo "no Debian package source is configured in /etc/apt" >&2
  exit 1
fi
apt_options=(-o "Dir::Etc::SourceList=$work/apt/list" -o "Dir::Etc::SourceParts=$work/apt"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
log="$work/log"
# logged COMMAND...: runs it with its output in the log, shown if it fails.
logged() { "$@" >>"$log" 2>&1 || { tail -n 60 "$log" >&2; exit 1; }; }
logged apt-get -q "${apt_options[@]}" update
cd "$work/download"
logged apt-get -q "${apt_options[@]}" source --download-only libarchive
logged dpkg-source -x "$(ls "$work"/download/libarchive_*.dsc)" "$work/source"

# Only the static library: no programs, no tests, none of the libraries
# the target lacks. zlib is the static one, and its calls are plain ones:
# libarchive's configuration would mark them as calls into zlib's DLL.
logged cmake -S "$work/source" -B "$work/build" \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DCMAKE_C_FLAGS=-UZLIB_DLL \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
  -DENABLE_TEST=OFF -DENABLE_INSTALL=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
  -DENABLE_ICONV=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
  -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_LZMA=OFF -DENABLE_BZip2=OFF \
  -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF \
  -DENABLE_PCREPOSIX=OFF -DENABLE_ZLIB=ON
logged cmake --build "$work/build" -j "$jobs" --target archive_static

cd "$prefix"
mkdir -p "$prefix/include" "$prefix/lib"
cp "$work/source/libarchive/archive.h" "$work/source/libarchive/archive_entry.h" "$prefix/include/"
cp "$work/build/libarchive/libarchive_static.a" "$prefix/lib/libarchive.a.part"
mv "$prefix/lib/libarchive.a.part" "$prefix/lib/libarchive.a"
rm -rf "$work"
