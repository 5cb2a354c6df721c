#!/usr/bin/env bash
# users_test.sh RUN: one user, one role, on the virtual appliance. The daemon stand-in runs as a
# user of its own, its socket root's to place: whatever another account leaves at the path, a
# start serves; a program of the web server's user that listens on the path is never taken for
# the daemon; one that holds a connection costs an apply no more than the client's bound; the
# command channel leaves nothing for other users to read.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../testkit/test_lib.sh
source "$top/testkit/test_lib.sh"
# shellcheck source=guest_lib.sh
source "$top/tests/guest/guest_lib.sh"
airplay=$base/cgi-bin/airplay_select_cgi
sock=/tmp/qivoaudiod.sock
audiod=/usr/libexec/sonavell-appliance/audiod
confirmed='200 {"success":true}'
apply() { call --data "action=apply&checked=%5B%22$1%22%5D" "$airplay"; }
as() { echo "setpriv --reuid=$1 --regid=\$(id -g $1) --clear-groups"; }

expect "the daemon runs as its own user" sonavell-audiod \
    "$(in_guest 'stat -c %U /proc/$(cat /run/audiod.pid)')"
expect "its socket is that user's, of the web server's group, mode 0660" "sonavell-audiod:www-data 660" \
    "$(in_guest "stat -c '%U:%G %a' $sock")"

# ---- A program of the web server's user on the path: while the daemon runs it cannot take it;
# while the daemon is stopped it can, and is sent nothing; the daemon's next start takes it back.
mark=$(log_mark)
check "while the daemon runs, the web server's user cannot take its path" 1 \
    in_guest "$(as www-data) $audiod"
expect "and an apply is confirmed by the daemon" "$confirmed" "$(apply Kitchen)"
in_guest 'appliance-service stop audiod' >/dev/null
in_guest "umask 0 && $(as www-data) setsid -f $audiod >/tmp/impostor.out 2>&1 </dev/null &&
    for _ in \$(seq 200); do grep -q ^listening /tmp/impostor.out && break; sleep 0.05; done" >/dev/null
expect "with the daemon stopped, the web server's user listens on the path" "www-data" \
    "$(in_guest "stat -c %U $sock")"
reply=$(apply Attic)
[[ "$reply" == "200 "*'"success":false'* ]] && ok "an apply is not confirmed by it" || not_ok "the impostor's apply: $reply"
expect "it got no frame" "" "$(in_guest 'grep opcode= /tmp/impostor.out')"
out=$(logged_since "$mark")
says "the endpoint says whom it refused" "Refused $sock: it is held by uid $(in_guest 'id -u www-data'), not by the daemon's user."
in_guest 'appliance-service start audiod' >/dev/null
expect "the daemon's start takes the path back from it" "sonavell-audiod" "$(in_guest "stat -c %U $sock")"
expect "and an apply is confirmed" "$confirmed" "$(apply Bedroom)"
others='for pid in $(busybox pidof audiod); do [ "$pid" = "$(cat /run/audiod.pid)" ] || kill "$pid"; done'
in_guest "$others" >/dev/null

# ---- What another account leaves at the path before a start: every start serves.
tries=5
for left in "touch $sock" "ln -s /etc/shadow $sock" "setsid -f $audiod --socket $sock"; do
    served=0
    for i in $(seq "$tries"); do
        in_guest "appliance-service stop audiod >/dev/null; $(as nobody) $left >/dev/null 2>&1 </dev/null;
            for _ in \$(seq 200); do [ -e $sock ] || [ -L $sock ] && break; sleep 0.05; done
            appliance-service start audiod >/dev/null" >/dev/null
        [ "$(apply "Try$i")" = "$confirmed" ] && served=$((served + 1))
        in_guest "$others" >/dev/null
    done
    expect "after '${left%% *} …' of another account at the path, every start serves" \
        "$tries of $tries" "$served of $tries"
done
expect "no start wrote through the link" 0 "$(in_guest 'grep -c opcode /etc/shadow')"

# ---- A connection held open by the web server's user: an apply meanwhile ends within the
# client's bound (three waits of 10 s), and the next one after it is let go is confirmed.
in_guest "$(as www-data) setsid -f perl -MSocket -e '
    socket(my \$s, PF_UNIX, SOCK_STREAM, 0) or exit 1;
    connect(\$s, pack_sockaddr_un(\"$sock\")) or exit 1;
    open(my \$ready, \">\", \"/tmp/holding\"); close(\$ready); sleep 600' </dev/null >/dev/null 2>&1;
    for _ in \$(seq 200); do [ -e /tmp/holding ] && break; sleep 0.05; done" >/dev/null
begun=$(date +%s%N)
reply=$(apply Held)
ms=$((($(date +%s%N) - begun) / 1000000))
[ "$ms" -lt 30000 ] && ok "an apply behind a held connection ends within the bound ($ms ms: $reply)" ||
    not_ok "an apply behind a held connection took $ms ms: $reply"
in_guest 'kill $(busybox pidof perl)' >/dev/null
expect "once it is let go, an apply is confirmed" "$confirmed" "$(apply Kitchen)"

# ---- The command channel: what it runs and prints is root's alone.
expect "the command channel's folder is root's alone" "root 700" "$(in_guest 'stat -c "%U %a" /run/channel')"
check "the web server's user cannot read what it ran" 1 in_guest "$(as www-data) cat /run/channel/command"
check "nor what it printed" 1 in_guest "$(as www-data) cat /run/channel/output"
expect "nothing is left where it was written before" "" "$(in_guest 'ls /run/command /run/command.out 2>/dev/null')"
finish
