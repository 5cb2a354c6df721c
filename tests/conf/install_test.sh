#!/usr/bin/env bash
# install_test.sh BUILD_DIR: installs the build into a scratch prefix and checks what ships:
# libtunecfg.so.1 exporting exactly its four functions, its header and pkg-config file, and
# airplay_select_cgi needing the library by its soname with no RUNPATH of the build tree.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

lib=$(find "$prefix" -name libtunecfg.so.1 | head -n 1)
[ -n "$lib" ] || { echo "libtunecfg.so.1 not installed"; exit 1; }
exports=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sort | tr '\n' ' ')
expected="QIVOAudioConfCheck QIVOAudioConfGet QIVOAudioConfSet QIVOAudioDefaultConfCheck "
[ "$exports" = "$expected" ] || { echo "exports: '$exports', expected '$expected'"; exit 1; }
readelf -d "$lib" | grep -q 'SONAME.*\[libtunecfg.so.1\]' || { echo "soname is not libtunecfg.so.1"; exit 1; }

[ -f "$prefix/include/tunecfg/conf.h" ] || { echo "conf.h not installed"; exit 1; }
pc=$(find "$prefix" -name libtunecfg.pc | head -n 1)
[ -n "$pc" ] && grep -q -- '-ltunecfg' "$pc" || { echo "libtunecfg.pc missing or wrong"; exit 1; }

cgi=$(find "$prefix" -name airplay_select_cgi -type f | head -n 1)
[ -n "$cgi" ] || { echo "airplay_select_cgi not installed"; exit 1; }
readelf -d "$cgi" | grep -q 'NEEDED.*\[libtunecfg.so.1\]' || { echo "cgi does not need libtunecfg.so.1"; exit 1; }
if readelf -d "$cgi" | grep -qE 'RPATH|RUNPATH'; then echo "cgi carries a RUNPATH"; exit 1; fi
[ -x "$(find "$prefix" -name share_lookup_cgi -type f | head -n 1)" ] || { echo "share_lookup_cgi not installed"; exit 1; }
echo "installed files are as shipped"
