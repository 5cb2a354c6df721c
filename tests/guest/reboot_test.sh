#!/usr/bin/env bash
# reboot_test.sh RUN IMAGE: what the virtual appliance keeps on its state disk: a selection and a
# setting stored before a reboot are there after it, and so are the password and the names it
# answers to; an apply that was answered survives the power cut that follows it (qemu killed),
# whole, with nothing half-written beside it.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../testkit/test_lib.sh
source "$top/testkit/test_lib.sh"
# shellcheck source=guest_lib.sh
source "$top/tests/guest/guest_lib.sh"
image=$2
airplay=$base/cgi-bin/airplay_select_cgi

expect "a selection is stored" '200 {"success":true}' \
    "$(call --data 'action=apply&checked=%5B%22Living%20room%22%2C%22Attic%22%5D' "$airplay")"
check "a setting is stored" 0 in_guest 'tunecfg set audio_default_equalizer Rock'
check "the guest reboots itself, its services stopped and its disk unmounted" 125 in_guest 'appliance-service reboot'
check "it comes up again by itself" 0 "$vm/ready.sh" "$run" 2
expect "after the reboot, the selection is there" '["Living room","Attic"]' "$(stored_now)"
expect "and the setting" Rock "$(in_guest 'tunecfg get audio_default_equalizer')"
expect "and the administrator's password" 200 "$(call "$airplay?action=load" | head -n 1 | cut -d' ' -f1)"
expect "and the names it answers to" 200 \
    "$(get -u "admin:$password" -H 'Host: appliance.test' "$base/sonavell/" | head -n 1 | cut -d' ' -f1)"
expect "nothing half-written is left" "" "$(leftovers)"

# The power cut: qemu killed at once after the answer, then booted again on the same disk.
expect "an apply is answered" '200 {"success":true}' "$(call --data 'action=apply&checked=%5B%22Terrace%22%5D' "$airplay")"
kill -KILL "$(cat "$run/qemu.pid")"
while kill -0 "$(cat "$run/qemu.pid")" 2>/dev/null; do sleep 0.05; done
check "after the power cut, it boots again on the same disk" 0 \
    "$vm/boot.sh" "$image" "$run/state.img" "$(cat "$run/port")" "$run"
expect "the apply answered before the power cut is there, whole" '["Terrace"]' "$(stored_now)"
expect "with nothing half-written beside it" "" "$(leftovers)"
expect "and the setting stored before" Rock "$(in_guest 'tunecfg get audio_default_equalizer')"
finish
