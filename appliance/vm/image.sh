#!/usr/bin/env bash
# image.sh PACKAGES OUT: the virtual appliance's image, an i386-only Debian 12 system made from
# Debian's packages with the machine's own apt sources and the .deb files of PACKAGES (the six of
# ./run package) installed in it as their Depends say, into the folder OUT:
#
#   OUT/vmlinuz          Debian's 686 kernel
#   OUT/rootfs.cpio.gz   the root, booted as an initramfs: the kernel modules it loads and
#                        nothing else of them, this folder's init and appliance-service, the
#                        administrator's password, lighttpd's access log enabled and a
#                        smb.conf of three shares
#   OUT/password         that password (mode 0600), made once and kept while OUT is
#   OUT/kernel-release   the kernel's release, as uname -r gives it
#
# The root is made in OUT/root.part and taken away once packed. Needs root (mmdebstrap's chroot)
# and the network of the apt sources. Each step prints its time.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: image.sh PACKAGES OUT" >&2; exit 2; }
packages=$(cd "$1" && pwd) && out=$(mkdir -p "$2" && cd "$2" && pwd) || exit 1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
chmod 0700 "$out"
debs=("$packages"/*.deb)
[ ${#debs[@]} -eq 6 ] && [ -f "${debs[0]}" ] ||
    { echo "image.sh: $packages holds ${#debs[@]} packages, not the six of ./run package" >&2; exit 1; }

start=$SECONDS
said() { printf '   %-44s %4d s\n' "$1" $((SECONDS - start)); start=$SECONDS; }

sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$file" ] && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || { echo "image.sh: no apt sources on this machine" >&2; exit 1; }

scratch=$(mktemp -d "$out/.scratch.XXXXXX")
root=$out/root.part
trap 'rm -rf "$scratch" "$root"' EXIT
rm -rf "$root"

# ---- The kernel: Debian's 686 flavour, taken from its package without installing it.
kernel=$(apt-cache depends linux-image-686:i386 | sed -n 's/^ *Depends: \(linux-image-[^:]*\):i386$/\1/p' | head -n 1)
[ -n "$kernel" ] || { echo "image.sh: apt knows no linux-image-686:i386 (dpkg --add-architecture i386?)" >&2; exit 1; }
(cd "$scratch" && apt-get download -q "$kernel:i386" >/dev/null 2>&1) ||
    { echo "image.sh: apt-get download $kernel:i386 failed" >&2; exit 1; }
dpkg-deb -x "$scratch"/"$kernel"_*.deb "$scratch/kernel"
release=${kernel#linux-image-}
said "the kernel ($kernel)"

# ---- The root: i386 alone, its services' programs, then our packages by apt, their Depends
# fetched as need be, under the appliance's own host name (their postinst writes the names it
# answers to). The hooks' paths are quoted for the hook's shell: a build folder may hold blanks.
password=$out/password
if [ ! -s "$password" ]; then
    (umask 077 && head -c 12 /dev/urandom | base64 | tr -d '/+=' >"$password")
fi
mkdir "$scratch/pkgs"
cp "${debs[@]}" "$scratch/pkgs/"
mmdebstrap --quiet --variant=minbase --architectures=i386 --format=directory \
    --include=busybox,kmod,lighttpd,lighttpd-modules-lua,apache2-utils \
    --customize-hook="mkdir \"\$1/tmp/pkgs\" && cp \"$scratch\"/pkgs/*.deb \"\$1/tmp/pkgs/\"" \
    --customize-hook='echo sonavell-appliance >"$1/etc/hostname"' \
    --customize-hook='printf "127.0.0.1 localhost\n127.0.1.1 sonavell-appliance\n" >"$1/etc/hosts"' \
    --customize-hook='chroot "$1" unshare --uts sh -c "hostname sonavell-appliance &&
        DEBIAN_FRONTEND=noninteractive apt-get install -q -y -o Dpkg::Use-Pty=0 /tmp/pkgs/*.deb"' \
    --customize-hook="chroot \"\$1\" sonavell-appliance-password admin <\"$password\" >/dev/null" \
    --customize-hook='chroot "$1" lighty-enable-mod sonavell-appliance accesslog >/dev/null' \
    --customize-hook='rm -r "$1/tmp/pkgs"' \
    bookworm "$root" "${sources[@]}" >"$scratch/mmdebstrap.log" 2>&1 ||
    { tail -n 40 "$scratch/mmdebstrap.log"; echo "image.sh: mmdebstrap failed" >&2; exit 1; }
said "an i386 root, the six packages (mmdebstrap)"

# ---- What boots it: the modules of the network card, the state disk and its file system, found
# with their dependencies by the root's own modprobe; the init and the services' script; the
# folder the state disk is mounted on; a smb.conf for the share lookup.
modules=lib/modules/$release
mkdir -p "$root/lib/modules"
cp -a "$scratch/kernel/$modules" "$root/lib/modules/"
chroot "$root" depmod "$release"
mapfile -t needed < <(chroot "$root" modprobe -S "$release" -a --show-depends e1000 virtio_pci virtio_blk ext4 |
    sed -n 's/^insmod \([^ ]*\).*/\1/p')
[ ${#needed[@]} -gt 0 ] || { echo "image.sh: modprobe found none of the modules" >&2; exit 1; }
mkdir "$scratch/modules"
for module in "${needed[@]}"; do
    mkdir -p "$scratch/modules/$(dirname "$module")"
    cp "$root$module" "$scratch/modules$module"
done
rm -rf "$root/$modules"
cp -a "$scratch/modules/$modules" "$root/$modules"
cp "$scratch/kernel/$modules"/modules.{order,builtin,builtin.modinfo} "$root/$modules/"
chroot "$root" depmod "$release"
install -m 755 "$here/init" "$root/init"
install -m 755 "$here/appliance-service" "$root/usr/sbin/appliance-service"
mkdir -p "$root/state" "$root/etc/samba" "$root/share/Public" "$root/share/Multimedia" "$root/share/Music"
printf '[%s]\n    path = /share/%s\n\n' Public Public Multimedia Multimedia Music Music >"$root/etc/samba/smb.conf"
rm -rf "$root"/var/cache/apt/* "$root"/var/lib/apt/lists/*
said "init, smb.conf, ${#needed[@]} kernel modules"

# ---- Packed: the kernel and the root, replaced whole.
(cd "$root" && find . -print0 | LC_ALL=C sort -z | cpio --quiet --null -o -H newc --reproducible |
    gzip -1 >"$scratch/rootfs.cpio.gz")
cp "$scratch/kernel/boot/vmlinuz-$release" "$scratch/vmlinuz"
echo "$release" >"$scratch/kernel-release"
mv "$scratch/rootfs.cpio.gz" "$scratch/vmlinuz" "$scratch/kernel-release" "$out/"
said "packed: $(du -m "$out/rootfs.cpio.gz" | cut -f1) MB initramfs"
