#!/usr/bin/env bash
# state_race_test.sh - the local instance's state folder attacked by another account (nobody), run
# inside testkit/isolate --net:
#
#   state_race_test.sh SDK
#
# The state folder lies in a folder every account may write (a shared project folder), beside a
# folder of the attacker's; the attacker swaps the two in a tight loop (renameat2's
# RENAME_EXCHANGE, as fast as it goes) while root, a fixed number of times each:
#   - starts an instance on the state folder: each start is refused, naming the parent folder, and
#     no file of root's ever appears in the attacker's folder;
#   - runs testkit/isolate --keep-open on the folder it opened and checked: the command inside
#     gets that very folder, or nothing runs; never the attacker's.
# Both are bounded by their counts (and the attacker by a count of swaps), never by a time.
set -u
sdk=$1
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
instance=$top/appliance/instance/instance
isolate=$top/testkit/isolate
starts=40 keeps=300
port=8091

# shellcheck source=../../testkit/test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../testkit/test_lib.sh"

if [ "$(id -u)" -ne 0 ] || ! id nobody >/dev/null 2>&1; then
    echo "skip: the attacks of another account (needs root and the user nobody)"
    finish
    exit
fi
as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)

shared=/tmp/shared state=/tmp/shared/state theirs=/tmp/shared/theirs
mkdir -m 0777 "$shared" && chmod 0777 "$shared"
mkdir -m 0700 "$state" && echo root >"$state/owner"
"${as_nobody[@]}" sh -c "mkdir -m 0700 $theirs && echo nobody >$theirs/owner"

# The attacker: exchanges the two names until told to stop (a file), at most 50 million times.
"${as_nobody[@]}" /usr/bin/python3 -c '
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
a, b, stop = (p.encode() for p in sys.argv[1:4])
exchange = libc.renameat2
for i in range(50_000_000):
    exchange(-100, a, -100, b, 2)  # AT_FDCWD, RENAME_EXCHANGE
    if i % 1000 == 0 and os.path.exists(stop):
        break
' "$state" "$theirs" /tmp/stop-swapping &
swapper=$!

# Starts: every one refused by the parent folder's mode; one that starts anyway is stopped.
refused=0 started=0
for _ in $(seq "$starts"); do
    "$instance" start /nonexistent "$sdk" "$state" "$port" answer >/tmp/start.out 2>&1 &
    starter=$!
    for _ in $(seq 1200); do
        kill -0 "$starter" 2>/dev/null || break
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.05
    done
    if kill -0 "$starter" 2>/dev/null; then
        started=$((started + 1))
        kill -TERM "$starter"
    fi
    status=0
    wait "$starter" || status=$?
    if [ "$status" = 1 ] && grep -qF "the folder $shared above the state folder may be written by others (mode 777) and is not sticky" /tmp/start.out; then
        refused=$((refused + 1))
    fi
done
if [ "$refused" = "$starts" ]; then
    ok "each of $starts starts is refused, naming $shared"
else
    not_ok "$refused of $starts starts refused ($started started); the last said: $(cat /tmp/start.out)"
fi

# isolate --keep-open: what the command reads is the checked folder's, or it does not run.
ours=0 replaced=0 unchecked=0 wrong=0
for _ in $(seq "$keeps"); do
    exec {fd}<"$state"
    if [ "$(stat -L -c %U "/proc/self/fd/$fd")" != root ]; then
        unchecked=$((unchecked + 1))  # the caller's own check turns this one down
        exec {fd}<&-
        continue
    fi
    status=0
    out=$("$isolate" --keep-open "$fd" "$state" -- cat "$state/owner" 2>&1) || status=$?
    exec {fd}<&-
    if [ "$status" = 0 ] && [ "$out" = root ]; then
        ours=$((ours + 1))
    elif [ "$status" = 1 ] && [[ "$out" == *"is no longer the folder that was checked"* ]]; then
        replaced=$((replaced + 1))
    else
        wrong=$((wrong + 1))
        echo "the command got: status $status: $out"
    fi
done
echo "isolate --keep-open: $keeps tries: $ours ran on the checked folder, $replaced refused as replaced, $unchecked turned down by the caller's check"
if [ "$wrong" = 0 ]; then
    ok "no command under isolate --keep-open got the attacker's folder"
else
    not_ok "$wrong of $keeps commands got another folder than the checked one"
fi

touch /tmp/stop-swapping
wait "$swapper"
# Which of the two names holds the attacker's folder now, and whether root left anything in it.
for dir in "$state" "$theirs"; do
    [ "$(stat -c %U "$dir")" = nobody ] && attackers=$dir
done
made=$(find "$attackers" -user root | head -n 5)
if [ -z "$made" ]; then
    ok "the attacker's folder holds no file of root's"
else
    not_ok "root wrote into the attacker's folder: $made"
fi

finish
