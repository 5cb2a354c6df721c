#!/usr/bin/env bash
# halt.sh RUN: shuts the virtual appliance booted with RUN down cleanly (its services stopped,
# its state disk written out and unmounted, the machine powered off) and waits for qemu to end;
# qemu is killed, by its process ID, only when the guest does not answer within the bound
# (HALT_BOUND, default 120 s). Exits 0 when the guest powered off by itself.
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: halt.sh RUN" >&2; exit 2; }
run=$1
pid=$(cat "$run/qemu.pid" 2>/dev/null) || { echo "halt.sh: no appliance runs with $run" >&2; exit 1; }
kill -0 "$pid" 2>/dev/null || exit 0
GUEST_BOUND=${HALT_BOUND:-120} "$(dirname "${BASH_SOURCE[0]}")/guest" "$run" 'appliance-service halt' >/dev/null
start=$SECONDS
while kill -0 "$pid" 2>/dev/null; do
    if [ $((SECONDS - start)) -ge "${HALT_BOUND:-120}" ]; then
        echo "halt.sh: the appliance did not power off; qemu killed" >&2
        kill -9 "$pid"
        exit 1
    fi
    sleep 0.1
done
