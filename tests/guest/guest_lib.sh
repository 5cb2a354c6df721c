# guest_lib.sh - what the tests against the virtual appliance share, sourced by each after
# testkit/test_lib.sh, with RUN the folder the guest was booted with (tests/guest/boot.sh):
#
#   in_guest COMMAND      runs a line of shell as root in the guest; its output and status
#   get CURL-ARGS...      a request to the guest's web server from the host: prints "STATUS BODY"
#   call CURL-ARGS...     the same, signed in as admin, as the screens call the endpoints
#   base                  the guest's address on the host, http://127.0.0.1:PORT
#   logged_since MARK     what the guest's log got since MARK,
#                         a count of its lines that log_mark gave
#   stored_now            the stored selection, as its file holds it
#   leftovers             what the settings folder holds besides the files and their locks
set -uo pipefail
run=$1
vm=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../appliance/vm" && pwd)
base=http://127.0.0.1:$(cat "$run/port")
password=$(cat "$run/password")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

in_guest() { "$vm/guest" "$run" "$1"; }

get() {  # CURL-ARGS...
    local status
    status=$(curl -s -o "$scratch/body" -w '%{http_code}' --max-time 120 "$@") || status=000
    echo "$status $(cat "$scratch/body" 2>/dev/null)"
}
call() { get -u "admin:$password" -H 'X-Requested-With: fetch' "$@"; }

log_mark() { in_guest 'wc -l </var/log/messages'; }
logged_since() { in_guest "tail -n +\$(($1 + 1)) /var/log/messages"; }
# The stored selection, as the file holds it (one line).
stored_now() { in_guest 'cat /var/packages/Sonavell/etc/multi_airplay.json'; }
# What the settings folder holds besides the stored files and their lock files: what a write cut
# short would leave.
leftovers() {
    in_guest 'ls -a /var/packages/Sonavell/etc |
        grep -v -x -e . -e .. -e multi_airplay.json -e audio.conf -e "[a-z_.]*\.lock"'
}
