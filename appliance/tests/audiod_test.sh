#!/usr/bin/env bash
# audiod_test.sh - the daemon stand-in and the socket path it listens on, in the shared /tmp
# where every account may make files; run inside testkit/isolate --net:
#
#   audiod_test.sh AUDIOD
#
# A file of another account (nobody) in the socket's place is named with its owner and left
# alone, and the stand-in does not start; the socket its own last run left is replaced. Started
# as root with a user of its own (--user), whatever another account left at the path (a file, a
# socket that listens, a link), or keeps putting there, every start serves, its socket reachable
# by the web server's user and no other; handed a socket (LISTEN_FDS), it serves that one.
set -u
audiod=$1
sock=/tmp/qivoaudiod.sock

# shellcheck source=../../testkit/test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../testkit/test_lib.sh"

# Binds a socket at the path given and ends, leaving the file as any process that ended leaves it.
bind_socket=(/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])')

if [ "$(id -u)" -ne 0 ] || ! id nobody >/dev/null 2>&1; then
    echo "skip: a socket of another account (needs root and the user nobody)"
else
    as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
    check "another account binds the socket path first" 0 "${as_nobody[@]}" "${bind_socket[@]}" "$sock"
    check "the stand-in then does not start" 1 timeout 60 "$audiod"
    says "and names the file's owner" "audiod: $sock is held by a file of nobody (uid $(id -u nobody)); remove it or stop what made it"
    check "the other account's file is left alone" 0 test "$(stat -c %U "$sock")" = nobody
    rm -f "$sock"
fi

# Sends one frame as the user given and prints the reply's first two bytes, or the error.
frame_as=(/usr/bin/python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(60)
try:
    s.connect(sys.argv[1])
    s.sendall(b"\x10\0\0\0" + b"\0" * 8192)
    print(s.recv(2).decode())
except OSError as e:
    print(e.strerror)')
# A command as the user given; an array, so that a command started in the background is the
# process that $! names.
as_user() { echo setpriv --reuid="$1" --regid="$(id -g "$1")" --clear-groups; }

# Starts the stand-in with the arguments given and waits until it listens or ends; its PID in
# $daemon, what it printed in /tmp/audiod.out.
start_daemon() {
    "$audiod" "$@" >/tmp/audiod.out 2>&1 &
    daemon=$!
    for _ in $(seq 1200); do  # the bound only ends a hang
        grep -q '^listening' /tmp/audiod.out && return 0
        kill -0 "$daemon" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}
stop_daemon() { kill -TERM "$daemon" 2>/dev/null; wait "$daemon"; }

if [ "$(id -u)" -ne 0 ] || ! id nobody >/dev/null 2>&1 || ! id www-data >/dev/null 2>&1; then
    echo "skip: a start as root with a user of its own (needs root, nobody and www-data)"
else
    user=sonavell-audiod
    id "$user" >/dev/null 2>&1 || useradd --system --user-group --no-create-home \
        --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    echo "root's own" >/tmp/victim && chmod 0600 /tmp/victim
    # What another account leaves at the path, a way each.
    leave_file() { $(as_user nobody) touch "$sock"; }
    leave_listener() {
        $(as_user nobody) /usr/bin/python3 -c '
import os, socket, sys, time
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(); os.write(1, b"r"); time.sleep(600)' \
            "$sock" >/tmp/listener.ready &
        listener=$!
        for _ in $(seq 1200); do [ -s /tmp/listener.ready ] && break; sleep 0.05; done
    }
    leave_link() { $(as_user nobody) ln -s /tmp/victim "$sock"; }
    tries=20
    for left in file listener link; do
        served=0 listener=""
        for _ in $(seq "$tries"); do
            rm -f "$sock" /tmp/listener.ready
            "leave_$left"
            if start_daemon --user "$user" --group www-data &&
                [ "$(stat -c '%U:%G %a %F' "$sock")" = "$user:www-data 660 socket" ] &&
                [ "$(stat -c %U "/proc/$daemon")" = "$user" ] &&
                [ "$($(as_user www-data) "${frame_as[@]}" "$sock")" = OK ]; then
                served=$((served + 1))
            fi
            stop_daemon
            [ -z "$listener" ] || { kill "$listener"; wait "$listener" 2>/dev/null; }
        done
        expect "with a $left of another account at the path, every start as root serves" \
            "$tries of $tries" "$served of $tries"
    done
    expect "no start wrote through the link" "root's own" "$(cat /tmp/victim)"

    start_daemon --user "$user" --group www-data
    check "its socket is $user's, of the web server's group, mode 0660" 0 \
        test "$(stat -c '%U:%G %a' "$sock")" = "$user:www-data 660"
    expect "the web server's user is answered" OK "$($(as_user www-data) "${frame_as[@]}" "$sock")"
    expect "another account may not connect" "Permission denied" "$($(as_user nobody) "${frame_as[@]}" "$sock")"
    check "nor remove it from the shared /tmp" 1 $(as_user www-data) rm -f "$sock"
    stop_daemon
    check "it removes its socket when it stops" 1 test -e "$sock"

    # Another account binds the path again whenever it is free, without end: root's start wins.
    $(as_user nobody) /usr/bin/python3 -c '
import os, socket, sys
while True:
    try:
        socket.socket(socket.AF_UNIX).bind(sys.argv[1])
    except OSError:
        pass' "$sock" &
    racer=$!
    served=0
    for _ in $(seq "$tries"); do
        start_daemon --user "$user" --group www-data &&
            [ "$($(as_user www-data) "${frame_as[@]}" "$sock")" = OK ] && served=$((served + 1))
        stop_daemon
    done
    kill "$racer"; wait "$racer" 2>/dev/null
    expect "with another account binding the path again and again, every start serves" \
        "$tries of $tries" "$served of $tries"
    rm -f "$sock"
    check "--user as another user than root is refused" 1 $(as_user nobody) timeout 60 "$audiod" --user "$user"
    says "saying why" "audiod: --user needs root, which binds the socket"
    check "a user that does not exist is refused" 1 timeout 60 "$audiod" --user no-such-user
    says "saying so" "audiod: no user 'no-such-user' to run as"
    check "so is root as the daemon's user" 1 timeout 60 "$audiod" --user root
    check "and a group that does not exist" 1 timeout 60 "$audiod" --user "$user" --group no-such-group
    says "saying so" "audiod: no group 'no-such-group'"
    check "none of them left a socket" 1 test -e "$sock"
fi

# A socket handed in, as systemd's socket unit does: served, and its file left to its maker.
/usr/bin/python3 -c '
import os, socket, sys
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen()
os.dup2(s.fileno(), 3); os.set_inheritable(3, True)
os.environ.update(LISTEN_FDS="1", LISTEN_PID=str(os.getpid()))
os.execv(sys.argv[2], [sys.argv[2], "--socket", "/tmp/elsewhere.sock"])' "$sock" "$audiod" >/tmp/audiod.out 2>&1 &
daemon=$!
for _ in $(seq 1200); do grep -q '^listening' /tmp/audiod.out && break; sleep 0.05; done
expect "a socket handed in is served" OK "$("${frame_as[@]}" "$sock")"
check "and no socket of its own is made" 1 test -e /tmp/elsewhere.sock
stop_daemon
check "its file is left to whoever made it" 0 test -S "$sock"
rm -f "$sock"

"${bind_socket[@]}" "$sock"
"$audiod" >/tmp/audiod.out 2>&1 &
daemon=$!
for _ in $(seq 1200); do
    grep -q '^listening' /tmp/audiod.out && break
    kill -0 "$daemon" 2>/dev/null || break
    sleep 0.05
done
check "the socket its own last run left is replaced" 0 grep -qx "listening $sock" /tmp/audiod.out
kill -TERM "$daemon"
wait "$daemon"
check "and removed when it stops" 1 test -e "$sock"

finish
