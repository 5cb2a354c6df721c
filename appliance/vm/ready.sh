#!/usr/bin/env bash
# ready.sh RUN [COUNT]: waits until the virtual appliance booted with RUN is up, its console
# having said "appliance: ready" COUNT times since qemu started (default 1; each reboot says it
# again). Exits 0 then, 1 when the guest failed to come up or qemu ended, with the console's end
# printed. The bound (BOOT_BOUND, default 600 s) only ends a hang.
set -uo pipefail
run=$1 count=${2:-1} bound=${BOOT_BOUND:-600}
pid=$(cat "$run/qemu.pid") || exit 1
while [ "$(grep -c '^appliance: ready' "$run/console.log" 2>/dev/null)" -lt "$count" ]; do
    if grep -q '^appliance: FAILED' "$run/console.log" 2>/dev/null || ! kill -0 "$pid" 2>/dev/null ||
        [ $SECONDS -ge "$bound" ]; then
        echo "ready.sh: the appliance did not come up; its console's end:" >&2
        tail -n 30 "$run/console.log" >&2
        exit 1
    fi
    sleep 0.1
done
