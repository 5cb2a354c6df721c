#!/usr/bin/env bash
# audiod_test.sh - the daemon stand-in and the socket path it listens on, in the shared /tmp
# where every account may make files; run inside testkit/isolate --net:
#
#   audiod_test.sh AUDIOD
#
# A file of another account (nobody) in the socket's place is named with its owner and left
# alone, and the stand-in does not start; the socket its own last run left is replaced.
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
