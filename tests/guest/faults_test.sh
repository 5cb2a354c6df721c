#!/usr/bin/env bash
# faults_test.sh RUN: the virtual appliance when its services fail: the daemon stand-in stopped
# (an apply is stored and answered as not confirmed), killed with SIGKILL while an apply waits
# for its answer, and lighttpd restarted; after each, an apply works again.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../testkit/test_lib.sh
source "$top/testkit/test_lib.sh"
# shellcheck source=guest_lib.sh
source "$top/tests/guest/guest_lib.sh"
airplay=$base/cgi-bin/airplay_select_cgi
failed_notify='"success":false'
apply() { call --data "action=apply&checked=%5B%22$1%22%5D" "$airplay"; }

# ---- The daemon stopped: the selection is stored, the reply says the notification failed.
in_guest 'appliance-service stop audiod' >/dev/null
mark=$(log_mark)
reply=$(apply Kitchen)
[[ "$reply" == "200 "*"$failed_notify"* ]] && ok "with the daemon stopped, the apply answers its failure" ||
    not_ok "with the daemon stopped: $reply"
expect "and the selection is stored" '["Kitchen"]' "$(stored_now)"
out=$(logged_since "$mark")
says "the guest's log says the notification failed" "Failed to notify multiple AirPlay devices changed"
in_guest 'appliance-service start audiod' >/dev/null
expect "with the daemon started again, an apply is confirmed" '200 {"success":true}' "$(apply Attic)"

# ---- The daemon killed while an apply waits for its answer: stopped first, so that the
# endpoint's frame waits in its socket, then killed once the endpoint runs.
daemon=$(in_guest 'cat /run/audiod.pid')
in_guest "kill -STOP $daemon"
apply Bedroom >"$scratch/reply" &
request=$!
in_guest 'while ! busybox pidof airplay_select_cgi >/dev/null; do sleep 0.05; done'
mark=$(log_mark)
in_guest "kill -KILL $daemon"
wait "$request"
reply=$(cat "$scratch/reply")
[[ "$reply" == "200 "*"$failed_notify"* ]] && ok "a daemon killed during the apply gets it answered as failed" ||
    not_ok "the daemon killed during the apply: $reply"
expect "and the selection is stored whole" '["Bedroom"]' "$(stored_now)"
expect "nothing half-written is left beside it" "" \
    "$(leftovers)"
in_guest 'appliance-service start audiod' >/dev/null
expect "a new daemon takes the killed one's socket, and an apply is confirmed" '200 {"success":true}' "$(apply Terrace)"

# ---- lighttpd restarted: it serves again, with what was stored. start returns once it listens.
in_guest 'appliance-service restart lighttpd' >/dev/null
expect "after lighttpd's restart, a load answers what was stored" \
    '200 {"selectedAirPlay":["Terrace"],"success":true}' "$(call "$airplay?action=load")"
expect "and an apply is confirmed" '200 {"success":true}' "$(apply Kitchen)"
finish
