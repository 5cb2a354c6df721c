#!/usr/bin/env bash
# package_test.sh BUILD_DIR PLATFORM_LIBDIR CC [CFLAG...]: builds the Debian packages of the
# product build with cpack, installs them with dpkg into a throwaway root and uses them from
# there: the pkg-config consumer of libtunecfg-dev and the tools of sonavell-audio-tools. Runs
# inside tests/harness/isolate.
set -euo pipefail
build=$1 platform_libdir=$2
shift 2
cc=("$@")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package: $*"; exit 1; }

# With the root file system read-only but for the build folder, so that cpack writes nowhere
# else (its own folder is under /tmp, a file system of its own here).
unshare --mount sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro / && shift && exec "$@"' - "$build" \
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/out/*.deb)

# libtunecfg's exports are held to the tree's symbols file: one that lists an export the library
# lacks (as when one is removed) fails the packaging, naming the file.
sed '$a\ QIVOAudioConfRemoved@LIBTUNECFG_1.0 1.0.0' "$(sed -n 's/^set(CPACK_SONAVELL_SYMBOLS "\(.*\)")$/\1/p' \
    "$build/CPackConfig.cmake")" >"$scratch/removed.symbols"
sed 's|^set(CPACK_SONAVELL_SYMBOLS .*|set(CPACK_SONAVELL_SYMBOLS "'"$scratch/removed.symbols"'")|' \
    "$build/CPackConfig.cmake" >"$scratch/CPackConfig.cmake"
if cpack -G DEB --config "$scratch/CPackConfig.cmake" -B "$scratch/removed" >"$scratch/removed.log" 2>&1 ||
    ! grep -q "libtunecfg's exports differ from $scratch/removed.symbols" "$scratch/removed.log"; then
    cat "$scratch/removed.log"; fail "an export missing from the library did not fail the packaging"
fi
for deb in "${debs[@]}"; do
    case "$(dpkg-deb -f "$deb" Package)" in
        libtunecfg1 | libtunecfg-dev) expected=same ;;
        *) expected=foreign ;;
    esac
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" = "$expected" ] || fail "$deb is not Multi-Arch: $expected"
done
names=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done | sort | tr '\n' ' ')
[ "$names" = "libtunecfg-dev libtunecfg1 sonavell-audio-cgi sonavell-audio-tools " ] ||
    fail "packages: '$names'"
dev_depends=$(dpkg-deb -f "$scratch"/out/libtunecfg-dev_*.deb Depends)
version=$(dpkg-deb -f "$scratch"/out/libtunecfg1_*.deb Version)
[ "$dev_depends" = "libtunecfg1 (= $version), sonavell-appliance-platform-dev" ] ||
    fail "libtunecfg-dev depends on '$dev_depends'"
for package in sonavell-audio-cgi; do
    depends=$(dpkg-deb -f "$scratch"/out/${package}_*.deb Depends)
    for needed in libjsoncpp25 libstdc++6 libtunecfg1 sonavell-appliance-platform; do
        grep -q "\b$needed\b" <<<"$depends" || fail "$package does not depend on $needed: $depends"
    done
done

# dpkg's own installation into an empty root: the platform's and Debian's libraries are not in
# it, so their dependencies are waived there and found on the host instead.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --add-architecture i386
dpkg --root="$root" --force-depends --force-script-chrootless -i "${debs[@]}" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log"; fail "dpkg could not install the packages"; }
libdir=$root/usr/lib/i386-linux-gnu
[ -f "$libdir/libtunecfg.so.1" ] || fail "no libtunecfg.so.1 in the multiarch folder"
[ -f "$libdir/pkgconfig/libtunecfg.pc" ] || fail "no libtunecfg.pc in the multiarch folder"

cat >"$scratch/main.c" <<'C'
#include <stdio.h>
#include <tunecfg/conf.h>
int main(void) {
    char value[32];
    if (QIVOAudioConfSet("audio_default_equalizer", "Jazz") != 0) return 1;
    return QIVOAudioConfGet("audio_default_equalizer", value, sizeof value) > 0 && printf("%s\n", value) > 0 ? 0 : 1;
}
C
# Without -r: pkg-config writes the blanks of a folder's name as "\ ", which read undoes.
read -a flags <<<"$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$libdir/pkgconfig:$platform_libdir/pkgconfig" pkg-config --cflags --libs libtunecfg)"
"${cc[@]}" -Wall -Werror -o "$scratch/main" "$scratch/main.c" "${flags[@]}"
export LD_LIBRARY_PATH="$libdir:$platform_libdir"
[ "$("$scratch/main")" = Jazz ] || fail "the pkg-config consumer did not read its value back"

[ "$("$root/usr/bin/tunecfg" --version)" = "tunecfg $version" ] || fail "tunecfg --version"
[ "$("$root/usr/bin/audioctl" --version)" = "audioctl $version" ] || fail "audioctl --version"
[ "$("$root/usr/bin/tunecfg" get audio_default_equalizer)" = Jazz ] || fail "tunecfg get"
man -l "$root/usr/share/man/man1/tunecfg.1.gz" 2>/dev/null | grep -q 'tunecfg - get, set and check' ||
    fail "the installed tunecfg(1) does not read"
echo "the packages install and work"
