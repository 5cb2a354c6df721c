#!/usr/bin/env bash
# boot.sh IMAGE RUN: boots the virtual appliance of IMAGE for the tests against it, with a fresh
# state disk (RUN/state.img) and its web server on a free port of the host's loopback (in
# RUN/port), the administrator's password in RUN/password; a guest an earlier run left is
# stopped first, by its process ID. The guest then answers to the name the browser tests reach
# it by, as an administrator would add one, and the setup ends when it is up. Without an image,
# skipped (77), saying so; a failure where GUEST_IMAGE_REQUIRED is set (./run test makes it).
set -euo pipefail
image=$1 run=$2
if [ ! -s "$image/rootfs.cpio.gz" ]; then
    [ -z "${GUEST_IMAGE_REQUIRED:-}" ] || { echo "guest: no virtual appliance image at $image"; exit 1; }
    echo "skipped: no virtual appliance image at $image (./run test makes it with appliance/vm/image.sh)"
    exit 77
fi
vm=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../appliance/vm" && pwd)
if [ -s "$run/qemu.pid" ]; then
    kill -9 "$(cat "$run/qemu.pid")" 2>/dev/null || true
fi
mkdir -p "$run"
chmod 0700 "$run"
rm -f "$run/state.img"
truncate -s 64M "$run/state.img"
mkfs.ext4 -q -F "$run/state.img"
/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' \
    >"$run/port"
install -m 0600 "$image/password" "$run/password"
start=$SECONDS
"$vm/boot.sh" "$image" "$run/state.img" "$(cat "$run/port")" "$run"
echo "booted in $((SECONDS - start)) s: $(grep '^appliance: ready' "$run/console.log")"
"$vm/guest" "$run" 'echo appliance.test >>/etc/sonavell-appliance/names'
