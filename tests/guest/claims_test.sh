#!/usr/bin/env bash
# claims_test.sh RUN IMAGE PACKAGES: the virtual appliance is what it claims to be: a 32-bit
# kernel and an i386 userland with nothing of amd64 in its image, and on it the very files of
# the packages in PACKAGES, installed at their versions.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../testkit/test_lib.sh
source "$top/testkit/test_lib.sh"
# shellcheck source=guest_lib.sh
source "$top/tests/guest/guest_lib.sh"
image=$(cd "$2" && pwd) packages=$(cd "$3" && pwd)

expect "the kernel runs the machine as i686" i686 "$(in_guest 'uname -m')"
expect "the kernel is Debian's 686 one" "$(cat "$image/kernel-release")" "$(in_guest 'uname -r')"
expect "dpkg's architecture is i386" i386 "$(in_guest 'dpkg --print-architecture')"
expect "dpkg knows no other architecture" "" "$(in_guest 'dpkg --print-foreign-architectures')"

# Every ELF file of the image, read from the image itself: 32-bit, for the 80386 and its kin.
mkdir "$scratch/root"
(cd "$scratch/root" && gzip -dc "$image/rootfs.cpio.gz" | cpio --quiet -id --no-absolute-filenames 2>/dev/null)
out=$(/usr/bin/python3 - "$scratch/root" <<'PY'
import os, sys
elf = other = 0
for folder, _, files in os.walk(sys.argv[1]):
    for name in files:
        path = os.path.join(folder, name)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            head = f.read(20)
        if head[:4] != b"\x7fELF":
            continue
        elf += 1
        if head[4] != 1 or int.from_bytes(head[18:20], "little") != 3:
            other += 1
            print("not i386:", os.path.relpath(path, sys.argv[1]))
print(elf, other)
PY
)
read -r elf other <<<"$(tail -n 1 <<<"$out")"
[ "$elf" -gt 100 ] && [ "$other" -eq 0 ] && ok "the image's $elf ELF files are all 32-bit i386" ||
    not_ok "ELF files of another machine in the image: $out"

# The packaged files, by the checksums the packages carry, and their versions.
for deb in "$packages"/*.deb; do
    name=$(dpkg-deb -f "$deb" Package) version=$(dpkg-deb -f "$deb" Version)
    expect "$name is installed at $version" "install ok installed $version" \
        "$(in_guest "dpkg-query -W -f='\${Status} \${Version}' $name")"
    sums=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./md5sums)
    files=$(wc -l <<<"$sums")
    out=$(in_guest "cd / && md5sum -c --quiet <<'SUMS'
$sums
SUMS
echo status \$?")
    expect "the $files files of $name are the packaged ones" "status 0" "$out"
done
finish
