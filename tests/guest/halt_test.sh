#!/usr/bin/env bash
# halt_test.sh RUN: the virtual appliance shuts down cleanly when asked: it powers itself off
# (qemu ends by itself), saying so on its console, and leaves its state disk clean (e2fsck finds
# nothing to mend). The last of the tests against it.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../testkit/test_lib.sh
source "$top/testkit/test_lib.sh"
# shellcheck source=guest_lib.sh
source "$top/tests/guest/guest_lib.sh"

check "the guest powers itself off when asked" 0 "$vm/halt.sh" "$run"
# (The console ends its lines with CR LF.)
expect "its console says so" 1 "$(grep -c '^appliance: poweroff' "$run/console.log")"
check "its state disk was left clean" 0 e2fsck -fn "$run/state.img"
finish
