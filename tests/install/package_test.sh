#!/usr/bin/env bash
# package_test.sh BUILD_DIR: builds the Debian packages of the product build with cpack, with
# the root file system read-only but for the build folder, and checks what they say: their
# names, Depends and Multi-Arch, and that libtunecfg's exports are held to the tree's symbols
# file. (apt_test.sh installs and uses them.) Runs inside tests/harness/isolate.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package: $*"; exit 1; }

# With the root file system read-only but for the build folder, so that cpack writes nowhere
# else (its own folder is under /tmp, a file system of its own here).
"$(dirname "$0")/read_only_root" "$build" \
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

echo "the packages hold and say what they should"
