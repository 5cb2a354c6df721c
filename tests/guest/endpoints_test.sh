#!/usr/bin/env bash
# endpoints_test.sh RUN: both endpoints over HTTP on the virtual appliance, as its screens and a
# script call them: load and apply (the daemon stand-in's frame in the guest's log), the share
# lookup against the guest's own /etc/samba/smb.conf, and the requests it refuses.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../testkit/test_lib.sh
source "$top/testkit/test_lib.sh"
# shellcheck source=guest_lib.sh
source "$top/tests/guest/guest_lib.sh"
airplay=$base/cgi-bin/airplay_select_cgi share=$base/cgi-bin/share_lookup_cgi

mark=$(log_mark)
expect "an apply stores the selection" '200 {"success":true}' \
    "$(call --data 'action=apply&checked=%5B%22Kitchen%22%2C%22Attic%22%5D' "$airplay")"
expect "the store holds the names applied" '["Kitchen","Attic"]' \
    "$(stored_now)"
out=$(logged_since "$mark")
says "the daemon stand-in heard the notification in the guest's log" 'audiod: opcode=16 payload=""'
expect "a load answers the stored selection" '200 {"selectedAirPlay":["Kitchen","Attic"],"success":true}' \
    "$(call "$airplay?action=load")"
expect "the share lookup names the share of the guest's smb.conf" \
    '200 {"path":"/share/Music/a/b","share_name":"Music","share_path":"/share/Music","success":true}' \
    "$(call "$share?action=get_share_name&path=/share/Music/a/b")"
expect "a path in no share is answered as such" 200 "$(call "$share?action=get_share_name&path=/etc/passwd" | head -n 1 | cut -d' ' -f1)"

# Refused: each row a name, the request's curl arguments, the status and a text of the reply.
in_guest 'printf "%s\n" viewer-password | sonavell-appliance-password viewer' >/dev/null
refused() {  # NAME STATUS TEXT CURL-ARGS...
    local name=$1 status=$2 text=$3 reply
    shift 3
    reply=$(get "$@")
    if [ "${reply%% *}" = "$status" ] && grep -qF -- "$text" <<<"$reply"; then ok "$name"; else not_ok "$name: ${reply:0:200}"; fi
}
mark=$(log_mark)
refused "a signed-out request is asked to sign in" 401 "" -H 'X-Requested-With: fetch' "$airplay?action=load"
refused "a wrong password is refused" 401 "" -u admin:wrong -H 'X-Requested-With: fetch' "$airplay?action=load"
refused "a user without the right may not load" 403 '"key":"forbidden"' \
    -u viewer:viewer-password -H 'X-Requested-With: fetch' "$airplay?action=load"
refused "a user without the right may not apply" 403 '"key":"forbidden"' \
    -u viewer:viewer-password -H 'X-Requested-With: fetch' --data 'action=apply&checked=%5B%22Evil%22%5D' "$airplay"
refused "a user without the right may not look up" 403 '"key":"forbidden"' \
    -u viewer:viewer-password -H 'X-Requested-With: fetch' "$share?action=get_share_name&path=/share/Music"
refused "an unknown action is a bad request" 400 '"key":"bad_request"' \
    -u "admin:$password" -H 'X-Requested-With: fetch' "$airplay?action=bogus"
refused "a path that is not UTF-8 is a bad request" 400 "" \
    -u "admin:$password" -H 'X-Requested-With: fetch' "$share?action=get_share_name&path=%ff"
refused "a request without the header of the screens is refused" 403 'X-Requested-With' \
    -u "admin:$password" --data 'action=apply&checked=%5B%22Evil%22%5D' "$airplay"
refused "a name the appliance does not answer to is refused" 403 "does not answer to the name" \
    -H 'Host: rebound.example' "$base/sonavell/"
expect "no refused apply reached the store" '["Kitchen","Attic"]' \
    "$(stored_now)"
out=$(logged_since "$mark")
if grep -q 'opcode=16' <<<"$out"; then not_ok "a refused request notified the daemon: $out"; else ok "no refused request notified the daemon"; fi
expect "the screens are served to the administrator" 200 "$(get -u "admin:$password" "$base/sonavell/" | head -n 1 | cut -d' ' -f1)"
finish
