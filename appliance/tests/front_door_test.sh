#!/usr/bin/env bash
# front_door_test.sh - the front door's slowing of failed sign-ins (instance/front_door.lua.in)
# against many clients, through lighttpd with the instance's configuration; run inside
# testkit/isolate --net:
#
#   front_door_test.sh SDK
#
# Clients are addresses of the loopback device (127.0.0.0/8, and a /64 of IPv6 added to it), each
# request made from one of them with curl --interface. lighttpd answers a failed sign-in after a
# second: those whose order counts are made one after the other, the others many at once. With a wait longer than the test, every
# count is exact: a foreign Host is refused, a client waits after five failed sign-ins in a row,
# all clients together get their budget of failed sign-ins, then every one waits but a client
# that signed in before;
# the clients of one IPv6 /64 count as one; the records stay bounded. With a wait of three
# seconds, one that ends is waited for, then forgotten.
set -u
sdk=$1
templates=$sdk/libexec/sonavell-appliance
# shellcheck source=../../testkit/test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../testkit/test_lib.sh"

ip addr add fd00:5::1/64 dev lo nodad 2>/dev/null
for i in $(seq 2 9); do ip addr add "fd00:5::$i/64" dev lo nodad; done
ip addr add fd00:6::1/64 dev lo nodad
# Addresses whose /64 is written with "::" inside it: fd00:0:0:0 and fd00:0:0:1.
for i in 2 3 4 5 6 7; do ip addr add "fd00::1:2:3:$i/64" dev lo nodad; done
ip addr add fd00:0:0:1::2/64 dev lo nodad

server=""
# Serves the instance's configuration from ROOT with the front door's words given; NAMES (by
# default the IPv6 address the tests call) and a NAMES_FILE as the template takes them.
serve() {  # ROOT GUESSES WAIT BUDGET [NAMES [NAMES_FILE]]
    local root=$1 names=${5-\"[fd00:5::1]\"} names_file=${6:-}
    [ -z "$server" ] || { kill "$server"; wait "$server"; }
    rm -rf "$root" && mkdir -p "$root/www" "$root/cgi-bin" "$root/errors"
    echo hello >"$root/www/index.html"
    echo 'alice:alice-pw' >"$root/passwords"
    fill() {
        sed -e "s|@RECORDS@|$root/sign-ins|g; s|@ROOT@|$root|g; s|@PORT@|8092|g" \
            -e "s|@AUTH_BACKEND@|plain|g; s|@NAMES_FILE@|$names_file|g; s|@NAMES@|$names|g" \
            -e "s|@GUESSES@|$2|g; s|@WAIT@|$3|g; s|@BUDGET@|$4|g" "$1"
    }
    fill "$templates/front_door.lua.in" "$2" "$3" "$4" >"$root/front_door.lua"
    # Also a socket of IPv6 that takes IPv4 clients, as a server on [::] does by default.
    { fill "$templates/lighttpd.conf.in" "$2" "$3" "$4"
      echo '$SERVER["socket"] == "[fd00:5::1]:8092" { }'
      echo '$SERVER["socket"] == "[::]:8093" { server.v4mapped = "enable" }'; } >"$root/lighttpd.conf"
    lighttpd -D -f "$root/lighttpd.conf" 2>"$root/start.log" &
    server=$!
    for _ in $(seq 1200); do
        (exec 3<>/dev/tcp/127.0.0.1/8092) 2>/dev/null && return 0
        sleep 0.05
    done
    echo "lighttpd did not start: $(cat "$root/start.log")"
    exit 1
}

# The status of a sign-in from address FROM (PASSWORD alice's or not).
sign_in() {  # FROM PASSWORD [HOST]
    local host=${3:-127.0.0.1}
    curl -s -o /dev/null -w '%{http_code}' --interface "$1" -u "alice:$2" "http://$host:8092/"
}

# ---- Before sign-in: a foreign Host, signed in or not, and the client header under the spelling
# lighttpd would pass on as it.
serve /tmp/door 5 600 20
status() { curl -s -o /tmp/door/body -D /tmp/door/head -w '%{http_code}' "$@" http://127.0.0.1:8092/; }
expect "a foreign Host is refused before sign-in" 403 "$(status -H 'Host: rebound.example')"
grep -q "does not answer to the name 'rebound.example'" /tmp/door/body && ok "naming the name, without its port" ||
    not_ok "the refusal does not name the name: $(cat /tmp/door/body)"
expect "and signed in" 403 "$(status -u alice:alice-pw -H 'Host: rebound.example:8092')"
expect "the client header spelled with underscores is refused" 403 \
    "$(status -u alice:alice-pw -H 'X-Requested-With:' -H 'X_Requested_With: fetch')"
expect "the appliance's own name is answered" 200 "$(status -u alice:alice-pw)"
expect "and localhost" 200 "$(status -u alice:alice-pw -H 'Host: localhost:8092')"
# An endpoint's URL: the browser's own request is challenged for a password, a script's call is
# told it is not signed in without the challenge that would hold it for a prompt.
curl -s -o /dev/null -D /tmp/door/head http://127.0.0.1:8092/cgi-bin/airplay_select_cgi
grep -qi '^WWW-Authenticate: Basic' /tmp/door/head && ok "an endpoint opened in the browser is challenged" ||
    not_ok "no challenge for the browser's request: $(cat /tmp/door/head)"
curl -s -o /dev/null -D /tmp/door/head -H 'X-Requested-With: fetch' http://127.0.0.1:8092/cgi-bin/airplay_select_cgi
grep -q '^HTTP/1.1 401' /tmp/door/head && ! grep -qi '^WWW-Authenticate' /tmp/door/head &&
    ok "a script's call gets its 401 without the challenge" || not_ok "a script's call: $(cat /tmp/door/head)"

# ---- No names given: the address a request came to is answered, any other Host on it refused;
# the names of a names file, whatever their case.
printf '# the machine\nDoor.Example\n' >/tmp/door-names
serve /tmp/door 5 600 20 "" /tmp/door-names
v6() { curl -s -o /dev/null -w '%{http_code}' -u alice:alice-pw "$@" 'http://[fd00:5::1]:8092/'; }
expect "with no names given, the address the request came to is answered" 200 "$(v6)"
expect "and another Host on it is refused" 403 "$(v6 -H 'Host: [fd00:5::2]:8092')"
expect "a name of the names file is answered in any case" 200 "$(v6 -H 'Host: door.example')"
expect "a name of none is refused" 403 "$(v6 -H 'Host: other.example')"

# ---- One client's failed sign-ins: five in a row, then the right password waits too.
for _ in 1 2 3 4 5; do sign_in 127.0.0.9 guess >/dev/null; done
expect "after five failed sign-ins in a row, the right password is refused" 429 "$(sign_in 127.0.0.9 alice-pw)"
curl -s -o /tmp/door/body -D /tmp/door/head --interface 127.0.0.9 -u alice:alice-pw http://127.0.0.1:8092/
grep -qi '^Retry-After: [0-9]' /tmp/door/head && grep -q 'too many failed sign-ins' /tmp/door/body &&
    ok "saying how long, and why" || not_ok "no Retry-After or reason: $(cat /tmp/door/head /tmp/door/body)"
expect "another client is not" 200 "$(sign_in 127.0.0.10 alice-pw)"

# ---- A wait longer than the test: 20 failed sign-ins of all clients together, then no more.
serve /tmp/door 5 600 20
declare -A seen=()
for i in $(seq 2 201); do
    status=$(sign_in "127.0.0.$i" guess)
    seen[$status]=$(( ${seen[$status]:-0} + 1 ))
done
expect "of 200 clients' one failed sign-in each, the budget's 20 are checked" 20 "${seen[401]:-0}"
expect "and the other 180 refused before their password is checked" 180 "${seen[429]:-0}"
expect "a client that never failed waits too, the right password and all" 429 "$(sign_in 127.0.0.250 alice-pw)"
expect "the records hold the 20 clients and all of them together" 21 "$(wc -l </tmp/door/sign-ins)"
read -r _ _ untilt since _ < <(grep '^\* ' /tmp/door/sign-ins)
expect "all of them together wait exactly the wait from the window's start" 600 "$((untilt - since))"

# ---- A success starts the count again, of a client known or not: a success, four failures, a
# success, one failure, and the right password is still let in.
serve /tmp/door 5 600 1000
expect "a client signs in" 200 "$(sign_in 127.0.0.7 alice-pw)"
for _ in 1 2 3 4; do sign_in 127.0.0.7 guess >/dev/null; done
expect "after four failures the right password is let in" 200 "$(sign_in 127.0.0.7 alice-pw)"
sign_in 127.0.0.7 guess >/dev/null
expect "and after one more failure, it still is" 200 "$(sign_in 127.0.0.7 alice-pw)"

# ---- An administrator who signed in before is not held by the others' window: four addresses
# guess as fast as they are answered, in parallel, and once all clients together have had their
# 20, the administrator still signs in, while the guessers get no more passwords checked.
serve /tmp/door 5 600 20
expect "the administrator signs in" 200 "$(sign_in 127.0.0.100 alice-pw)"
export -f sign_in
for from in 127.0.0.101 127.0.0.102 127.0.0.103 127.0.0.104; do
    for _ in $(seq 60); do echo "$from"; done
done | xargs -P 4 -I '{}' bash -c 'echo "$(sign_in {} guess)"' >/tmp/door/guesses &
guessers=$!
let_in=0
for i in $(seq 100); do
    if [ "$i" = 51 ]; then  # the second half once the window is closed to everyone else
        for _ in $(seq 1200); do  # the bound only ends a hang
            grep -q '^\* 20 [1-9]' /tmp/door/sign-ins && break
            sleep 0.05
        done
        expect "all clients together have had their 20" 1 "$(grep -c '^\* 20 [1-9]' /tmp/door/sign-ins)"
        expect "a client that never signed in waits" 429 "$(sign_in 127.0.0.105 alice-pw)"
    fi
    [ "$(sign_in 127.0.0.100 alice-pw)" = 200 ] && let_in=$((let_in + 1))
done
wait "$guessers"
expect "of 100 right sign-ins of the administrator, all are let in" 100 "$let_in"
# A failure is counted when it is answered: the guesses in flight then (four at a time) are
# checked too, so at most 20 and 3.
checked=$(grep -c '^401$' /tmp/door/guesses)
[ "$checked" -ge 20 ] && [ "$checked" -le 23 ] &&
    ok "of the guessers' 240 wrong passwords, the 20 of all together and those in flight are checked ($checked)" ||
    not_ok "the guessers had $checked passwords checked, not 20 to 23"
expect "and the rest refused before the check" 240 "$((checked + $(grep -c '^429$' /tmp/door/guesses)))"

# ---- Clients of one IPv6 /64 count as one: five failures of five addresses lock the /64 out.
serve /tmp/door 5 600 1000
for i in 2 3 4 5 6; do sign_in "fd00:5::$i" guess "[fd00:5::1]" >/dev/null; done
expect "a sixth address of the /64 is refused" 429 "$(sign_in fd00:5::7 alice-pw "[fd00:5::1]")"
expect "an address of another /64 is not" 200 "$(sign_in fd00:6::1 alice-pw "[fd00:5::1]")"
expect "nor is an IPv4 client" 200 "$(sign_in 127.0.0.2 alice-pw)"
# IPv4 clients of an IPv6 socket (::ffff:a.b.c.d) are each their address, not one /64.
mapped() { curl -s -o /dev/null -w '%{http_code}' --interface "$1" -u "alice:$2" http://127.0.0.1:8093/; }
for _ in 1 2 3 4 5; do mapped 127.0.0.11 guess >/dev/null; done
expect "an IPv4 client of an IPv6 socket is locked out by its own failures" 429 "$(mapped 127.0.0.11 alice-pw)"
expect "and another IPv4 client of it is not" 200 "$(mapped 127.0.0.12 alice-pw)"
# A /64 written with "::" inside it is the same /64 however the rest is written; one that differs
# in its fourth group alone is another.
for i in 2 3 4 5 6; do sign_in "fd00::1:2:3:$i" guess "[fd00:5::1]" >/dev/null; done
expect "five failures of fd00::1:2:3:x lock out fd00:0:0:0::/64" 429 "$(sign_in fd00::1:2:3:7 alice-pw "[fd00:5::1]")"
expect "and not fd00:0:0:1::/64" 200 "$(sign_in fd00:0:0:1::2 alice-pw "[fd00:5::1]")"

# ---- The records stay bounded, however many clients fail: the newest 1000, and all together.
serve /tmp/door 5 600 100000
export -f sign_in
for i in $(seq 0 1099); do echo "127.0.$((i / 250 + 1)).$((i % 250 + 2))"; done |
    xargs -P 100 -I '{}' bash -c 'sign_in {} guess >/dev/null'
expect "1100 clients' failures leave 1001 records" 1001 "$(wc -l </tmp/door/sign-ins)"
sign_in 127.0.9.9 guess >/dev/null
expect "the newest client's failure is kept in them" 1 "$(grep -c '^127\.0\.9\.9 ' /tmp/door/sign-ins)"
expect "still 1001" 1001 "$(wc -l </tmp/door/sign-ins)"

# ---- A window of all clients together that is @WAIT@ seconds old is over: with a wait of 0 s,
# every failure starts a window of its own, however many come in one second.
serve /tmp/door 5 0 1000
for i in $(seq 20 29); do echo "127.0.0.$i"; done | xargs -P 10 -I '{}' bash -c 'sign_in {} guess >/dev/null'
expect "ten failures at once, each in a window of its own" 1 "$(sed -n 's/^\* \([0-9]*\) .*/\1/p' /tmp/door/sign-ins)"

# ---- A wait of three seconds ends, waited for as an event (however late it is looked at: the
# lock itself is shown above, with a wait no load outlasts), and its record goes.
serve /tmp/door 5 3 1000
for _ in 1 2 3 4 5; do sign_in 127.0.0.2 guess >/dev/null; done
grep -q '^127\.0\.0\.2 0 [1-9]' /tmp/door/sign-ins && ok "five failures in a row record the client's wait" ||
    not_ok "no wait recorded: $(cat /tmp/door/sign-ins)"
read -r _ _ untilt since _ < <(grep '^127\.0\.0\.2 ' /tmp/door/sign-ins)
expect "a wait of exactly the wait from the last failure" 3 "$((untilt - since))"
for _ in $(seq 1200); do  # the bound only ends a hang; asked without a sign-in, which is none
    [ "$(curl -s -o /dev/null -w '%{http_code}' --interface 127.0.0.2 http://127.0.0.1:8092/)" = 429 ] || break
    sleep 0.05
done
sign_in 127.0.0.3 guess >/dev/null  # a write of the records, by another client
grep -q '^127\.0\.0\.2 ' /tmp/door/sign-ins && not_ok "the ended wait's record stays" ||
    ok "once the wait is over, its record goes"
expect "and the client signs in" 200 "$(sign_in 127.0.0.2 alice-pw)"

kill "$server"
wait "$server"
finish
