#!/usr/bin/env bash
# boot.sh IMAGE DISK PORT RUN: boots the virtual appliance of IMAGE (image.sh's folder) with DISK
# (a raw ext4 image) as its state disk, under qemu-system-i386 in the background, and waits until
# it is up. Its web server is reachable on 127.0.0.1:PORT alone (the guest reaches no network);
# RUN, a folder of root's alone, gets
#
#   RUN/qemu.pid       qemu's process ID
#   RUN/console.log    what the guest's console printed, across its reboots
#   RUN/command.sock   its command channel (RUN/../guest RUN COMMAND runs COMMAND in it)
#
# Exits as ready.sh RUN does once the guest is up. QEMU's own emulation runs it, or KVM with APPLIANCE_ACCEL=kvm where KVM works (not
# in a nested machine).
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: boot.sh IMAGE DISK PORT RUN" >&2; exit 2; }
image=$1 disk=$2 port=$3 run=$4
mkdir -p "$run"
chmod 0700 "$run"
rm -f "$run/console.log" "$run/command.sock" "$run/qemu.pid"
qemu-system-i386 -accel "${APPLIANCE_ACCEL:-tcg}" -m 512 -no-user-config -nodefaults \
    -kernel "$image/vmlinuz" -initrd "$image/rootfs.cpio.gz" -append "console=ttyS0 quiet rdinit=/init" \
    -display none -monitor none -serial "file:$run/console.log" \
    -chardev "socket,id=command,path=$run/command.sock,server=on,wait=off" -serial chardev:command \
    -drive "file=$disk,format=raw,if=virtio" \
    -nic "user,model=e1000,restrict=on,hostfwd=tcp:127.0.0.1:$port-:80" \
    -daemonize -pidfile "$run/qemu.pid"
exec "$(dirname "${BASH_SOURCE[0]}")/ready.sh" "$run"
