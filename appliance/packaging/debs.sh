#!/usr/bin/env bash
# debs.sh SDK OUT [RELEASE]: the emulated platform's Debian packages, made from SDK, the emulated
# appliance built for i386 and installed as the platform's SDK (with its one library), into the
# folder OUT:
#
#   sonavell-appliance-platform      libappliance.so.1 (the platform's services), the audio daemon
#                                    stand-in and its systemd unit, the screens, a lighttpd
#                                    configuration for them and sonavell-appliance-password(8)
#   sonavell-appliance-platform-dev  the services' headers, link names and .pc files, and the
#                                    shlibs file that names the package of the platform
#
# With RELEASE N the version is VERSION-N, the same files packaged again. Needs no root: dpkg-deb
# makes every file root's. Writes nothing outside OUT. With SOURCE_DATE_EPOCH set, every file and
# the archives are dated so, and the packages are the same bytes from one build to the next.
set -euo pipefail
umask 022
[ $# -ge 2 ] || { echo "usage: debs.sh SDK OUT [RELEASE]" >&2; exit 2; }
release=${3:-}
sdk=$(cd "$1" && pwd) && out=$(mkdir -p "$2" && cd "$2" && pwd) || exit 1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
maintainer="Sonavell audio team <audio@sonavell.example>"
# The release's date, fixed so that the packages come out the same from one build to the next.
date="Sat, 19 Dec 2026 00:00:00 +0000"

library=$sdk/lib/libappliance.so.1.0.0
[ -f "$library" ] && [ -f "$sdk/lib/pkgconfig/vkit.pc" ] ||
    { echo "debs.sh: $sdk is no SDK of the emulated appliance with its one library" >&2; exit 1; }
version=$(sed -n 's/^Version: //p' "$sdk/lib/pkgconfig/vkit.pc")
[ -z "$release" ] || version+="-$release"
case "$(readelf -h "$library" | sed -n 's/^ *Machine: *//p')" in
    "Intel 80386") arch=i386 ;;
    *) echo "debs.sh: $library is not a 32-bit x86 library; the packages are i386" >&2; exit 1 ;;
esac
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)

stage=$(mktemp -d "$out/.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# A package's documents: the machine-readable copyright file and its changelog.
documents() {  # TREE PACKAGE
    local doc=$1/usr/share/doc/$2
    mkdir -p "$doc"
    cat >"$doc/copyright" <<TEXT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: sonavell-appliance
Upstream-Contact: $maintainer

Files: *
Copyright: 2026 Sonavell
License: proprietary
 All rights reserved. Made to emulate the Sonavell appliance.
TEXT
    printf '%s (%s) unstable; urgency=medium\n\n  * Release %s of the emulated appliance.\n\n -- %s  %s\n' \
        "$2" "$version" "$version" "$maintainer" "$date" | gzip -9n >"$doc/changelog.gz"
}

# Builds the package from TREE, its control file given on standard input (Installed-Size added).
build_package() {  # TREE
    local tree=$1
    (cd "$tree" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | sort -z | xargs -0 md5sum) \
        >"$tree/DEBIAN/md5sums"
    # The files' sizes, not the blocks a file system gives them, so that any file system agrees.
    { cat; echo "Installed-Size: $(du -sk --apparent-size --exclude=DEBIAN "$tree" | cut -f1)"; } \
        >"$tree/DEBIAN/control"
    # Dated as SOURCE_DATE_EPOCH says, where it is set (dpkg-deb dates the archive so too).
    [ -z "${SOURCE_DATE_EPOCH:-}" ] || find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    dpkg-deb --root-owner-group -Zxz --build "$tree" "$out" >/dev/null
}

# ---- sonavell-appliance-platform ----
p=$stage/platform
lib=$p/usr/lib/$multiarch
mkdir -p "$lib" "$p/usr/libexec/sonavell-appliance" "$p/usr/share/sonavell-appliance/www" \
    "$p/etc/sonavell-appliance" "$p/etc/webcgi" "$p/etc/lighttpd/conf-available" \
    "$p/lib/systemd/system" "$p/usr/sbin" "$p/usr/share/man/man8" "$p/DEBIAN"
strip --strip-unneeded --remove-section=.comment --remove-section=.note \
    -o "$lib/libappliance.so.1.0.0" "$sdk/lib/libappliance.so.1.0.0"
chmod 644 "$lib/libappliance.so.1.0.0"
ln -s libappliance.so.1.0.0 "$lib/libappliance.so.1"
strip --remove-section=.comment --remove-section=.note \
    -o "$p/usr/libexec/sonavell-appliance/audiod" "$sdk/libexec/sonavell-appliance/audiod"
cp "$here"/../instance/www/*.html "$here"/../instance/www/*.css "$here"/../instance/www/*.js \
    "$here"/../instance/www/*.svg "$p/usr/share/sonavell-appliance/www/"
# The speakers the screen lists: the machine's own, edited at will.
cp "$here/speakers.json" "$p/etc/sonavell-appliance/speakers.json"
ln -s /etc/sonavell-appliance/speakers.json "$p/usr/share/sonavell-appliance/www/speakers.json"
cp "$here/access" "$p/etc/webcgi/access"
cp "$here/50-sonavell-appliance.conf" "$p/etc/lighttpd/conf-available/"
# The front door of the instance's template, for this machine: its names in a file of its own
# (postinst writes the machine's), its records where lighttpd, as www-data, may write them.
front_door=$(<"$sdk/libexec/sonavell-appliance/front_door.lua.in")
front_door=${front_door//@NAMES_FILE@//etc/sonavell-appliance/names}
front_door=${front_door//@NAMES@/}
front_door=${front_door//@GUESSES@/5}
front_door=${front_door//@WAIT@/30}
front_door=${front_door//@BUDGET@/20}
front_door=${front_door//@RECORDS@//var/lib/sonavell-appliance/sign-ins}
printf '%s\n' "$front_door" >"$p/usr/share/sonavell-appliance/front_door.lua"
cp "$here/sonavell-appliance-audiod.service" "$here/sonavell-appliance-audiod.socket" "$p/lib/systemd/system/"
install -m 755 "$here/sonavell-appliance-password" "$p/usr/sbin/"
gzip -9nc "$here/sonavell-appliance-password.8" >"$p/usr/share/man/man8/sonavell-appliance-password.8.gz"
documents "$p" sonavell-appliance-platform
install -m 755 "$here/postinst" "$here/postrm" "$p/DEBIAN/"
printf '%s\n' /etc/lighttpd/conf-available/50-sonavell-appliance.conf /etc/sonavell-appliance/speakers.json \
    /etc/webcgi/access >"$p/DEBIAN/conffiles"
mkdir -p "$p/usr/share/lintian/overrides"
cp "$here/lintian-overrides" "$p/usr/share/lintian/overrides/sonavell-appliance-platform"
cp "$sdk/share/sonavell-appliance/shlibs" "$p/DEBIAN/shlibs"
echo "activate-noawait ldconfig" >"$p/DEBIAN/triggers"

# What the library and the daemon stand-in need, as dpkg-shlibdeps reads it.
mkdir -p "$stage/shlibdeps/debian"
printf 'Source: sonavell-appliance\n\nPackage: sonavell-appliance-platform\nArchitecture: any\n' \
    >"$stage/shlibdeps/debian/control"
(cd "$stage/shlibdeps" && dpkg-gensymbols -psonavell-appliance-platform -v"$version" -a"$arch" \
    -e"$lib/libappliance.so.1.0.0" -O"$p/DEBIAN/symbols" -q)
sed -i '1a * Build-Depends-Package: sonavell-appliance-platform-dev' "$p/DEBIAN/symbols"
depends=$(cd "$stage/shlibdeps" && dpkg-shlibdeps -O --warnings=0 -l"$lib" \
    -e"$lib/libappliance.so.1.0.0" -e"$p/usr/libexec/sonavell-appliance/audiod" | sed -n 's/^shlibs:Depends=//p')
build_package "$p" <<CONTROL
Package: sonavell-appliance-platform
Version: $version
Architecture: $arch
Maintainer: $maintainer
Depends: $depends, adduser, apache2-utils
Section: misc
Priority: optional
Description: Sonavell appliance platform, emulated
 Stand-ins for the platform services of the Sonavell appliance
 (libappliance.so.1), its audio daemon stand-in with a systemd unit, and its
 screens with a configuration for Debian's lighttpd (lighty-enable-mod
 sonavell-appliance). For machines other than the appliance, whose firmware
 holds the platform itself.
CONTROL

# ---- sonavell-appliance-platform-dev ----
d=$stage/dev
mkdir -p "$d/usr/lib/$multiarch/pkgconfig" "$d/usr/share/sonavell-appliance" "$d/DEBIAN"
cp -r "$sdk/include" "$d/usr/include"
for link in "$sdk"/lib/*.so; do
    ln -s libappliance.so.1 "$d/usr/lib/$multiarch/$(basename "$link")"
done
for pc in "$sdk"/lib/pkgconfig/*.pc; do
    sed -e 's|^prefix=.*|prefix=/usr|' -e "s|^libdir=.*|libdir=\${prefix}/lib/$multiarch|" "$pc" \
        >"$d/usr/lib/$multiarch/pkgconfig/$(basename "$pc")"
done
cp "$sdk/share/sonavell-appliance/shlibs" "$d/usr/share/sonavell-appliance/shlibs"
documents "$d" sonavell-appliance-platform-dev
build_package "$d" <<CONTROL
Package: sonavell-appliance-platform-dev
Version: $version
Architecture: $arch
Multi-Arch: same
Maintainer: $maintainer
Depends: sonavell-appliance-platform (= $version), libjsoncpp-dev
Section: libdevel
Priority: optional
Description: Sonavell appliance platform, emulated: development files
 The headers of the emulated platform services of the Sonavell appliance
 (vkit, webcgi, airplay, sharedb), their link names and pkg-config files,
 and the shlibs file that names the package of the platform's library.
CONTROL
