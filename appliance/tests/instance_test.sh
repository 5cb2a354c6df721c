#!/usr/bin/env bash
# instance_test.sh - the local instance's plumbing (appliance/instance/instance), run inside
# testkit/isolate --net:
#
#   instance_test.sh SDK
#
# An instance on a state folder whose path holds a space and '&'; one instance per folder; the
# daemon stand-in stopped and started inside it; a PID in instance.pid that is not the instance
# is never entered; a path the web server's configuration cannot hold is refused by name; the
# daemon is stopped by its PID and its death noticed.
set -u
sdk=$1
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
instance=$top/appliance/instance/instance
isolate=$top/testkit/isolate
state="/tmp/state a&b"
port=8090

# shellcheck source=../../testkit/test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../testkit/test_lib.sh"

mkdir -p "$state"
# No product build: the instance serves the screens and its daemon stand-in without endpoints.
"$instance" start /nonexistent "$sdk" "$state" "$port" answer >/tmp/instance.log 2>&1 &
starter=$!
for _ in $(seq 1200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
done

check "the instance answers on a state path with a space and '&'" 0 \
    curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/"
says "it asks for the password first" "401"
check "a command entered into it sees its daemon's socket" 0 \
    "$instance" enter "$state" test -S /tmp/qivoaudiod.sock
check "the host's /tmp has no such socket" 1 test -S /tmp/qivoaudiod.sock

check "a second start on the folder in use is refused" 1 \
    "$instance" start /nonexistent "$sdk" "$state" $((port + 1)) answer
says "the refusal names the running instance" "in use by the instance on port $port"
check "so is a check of it" 1 "$instance" check "$state"

check "the daemon stand-in's status is asked" 0 "$instance" daemon "$state" status
says "and it runs, with its PID" "the audio daemon stand-in runs, PID "
check "the daemon stand-in stops" 0 "$instance" daemon "$state" stop
check "then its status says it does not run" 1 "$instance" daemon "$state" status
check "its socket is gone" 1 "$instance" enter "$state" test -e /tmp/qivoaudiod.sock
check "a second stop says it does not run" 1 "$instance" daemon "$state" stop
check "it starts again" 0 "$instance" daemon "$state" start
check "its socket is back" 0 "$instance" enter "$state" test -S /tmp/qivoaudiod.sock
check "restart" 0 "$instance" daemon "$state" restart

# A daemon that dies of itself is noticed: the log says so, and its status is that it is gone.
check "the daemon stand-in is killed by its own PID" 0 \
    "$instance" enter "$state" sh -c 'kill -KILL "$(cat /tmp/audiod.pid)"'
# (The stop above left a line of its own, with status 143: this waits for the kill's.)
ended="the audio daemon stand-in (PID [0-9]*) ended with status 137"
for _ in $(seq 1200); do
    grep -q "$ended" "$state/log/audiod.log" 2>/dev/null && break
    sleep 0.05
done
check "its end is in the instance's log" 0 grep -q "$ended" "$state/log/audiod.log"
check "and its status says it does not run" 1 "$instance" daemon "$state" status
check "it starts again after that" 0 "$instance" daemon "$state" start

# instance.pid naming another process, with the right marker: that process is never entered.
saved=$(cat "$state/instance.pid")
bash -c 'sleep 60 & wait' &
decoy=$!
sed "s/^pid=.*/pid=$decoy/" <<<"$saved" >"$state/instance.pid"
check "a PID that is not the instance is not entered" 1 "$instance" enter "$state" true
says "and the refusal says no instance runs" "no instance runs for $state"
printf '%s\n' "$saved" >"$state/instance.pid"
kill "$decoy" 2>/dev/null
check "the marked instance is entered again" 0 "$instance" enter "$state" true

# A state folder is the instance's alone: none of another user's, none others may write, no
# link; a new one is made 0700; a pid file that is no regular file is refused, never read.
mkdir -p /tmp/shared && chmod 0777 /tmp/shared
check "a folder others may write is refused" 1 "$instance" check /tmp/shared
says "by its cause" "may be written by others (mode 777)"
ln -s /tmp/shared /tmp/linked
check "a link in the folder's place is refused" 1 "$instance" check /tmp/linked
says "by its cause" "is a symbolic link"
mkdir -p /tmp/foreign
if chown nobody /tmp/foreign 2>/dev/null; then
    check "another user's folder is refused" 1 "$instance" check /tmp/foreign
    says "by its cause" "belongs to another user"
else
    echo "skip: another user's folder (no user to give it to: not root)"
fi
check "a missing folder is made" 0 "$instance" check /tmp/new/state
check "with mode 0700" 0 test "$(stat -c %a /tmp/new/state)" = 700
mkdir -p /tmp/fifo-state && mkfifo /tmp/fifo-state/instance.pid
check "a pid file that is a FIFO is refused at once" 1 timeout 10 "$instance" check /tmp/fifo-state
says "by its cause" "is not a regular file"

# Where the folders above it, or the folder itself, may be written by a group: refused too.
mkdir -p /tmp/group-parent/state /tmp/group-state && chmod 0775 /tmp/group-parent && chmod 0770 /tmp/group-state
check "a folder above it its group may write is refused" 1 "$instance" check /tmp/group-parent/state
says "by its cause" "above the state folder may be written by others (mode 775)"
check "so is a state folder its group may write" 1 "$instance" check /tmp/group-state
says "by its cause" "may be written by others (mode 770)"
mkdir -m 0700 /tmp/lock-state && ln -s /tmp/elsewhere.lock /tmp/lock-state/instance.lock
check "a lock file that is a link is refused" 1 "$instance" check /tmp/lock-state
says "by its cause" "instance.lock is a symbolic link"
check "and nothing is made through it" 1 test -e /tmp/elsewhere.lock
# A link of root's above the state folder is followed before the check: the folders checked are
# those it leads through.
mkdir -p /tmp/roots-parent /tmp/open-parent/inner && chmod 0777 /tmp/open-parent
ln -s /tmp/roots-parent /tmp/to-roots && ln -s /tmp/open-parent/inner /tmp/to-open
check "a state folder below root's link to a folder of root's is taken" 0 "$instance" check /tmp/to-roots/state
check "one below root's link into a folder others may write is refused" 1 "$instance" check /tmp/to-open/state
says "naming the folder the link leads through" "the folder /tmp/open-parent above the state folder may be written by others"
# Each owner the rule names, as that user: folders above of root's and its own, the state folder
# its own.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
    mkdir -p /tmp/nobodys && chown nobody /tmp/nobodys
    as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
    check "as another user, a state folder of its own under root's and its own folders is taken" 0 \
        "${as_nobody[@]}" "$instance" check /tmp/nobodys/state
    check "and made its own" 0 test "$(stat -c %U /tmp/nobodys/state)" = nobody
else
    echo "skip: a state folder of another user, as that user (needs root and the user nobody)"
fi

# isolate keeps an opened folder only by an absolute path, and the command does not get the
# caller's descriptor.
check "isolate --keep-open of a relative path is refused" 2 "$isolate" --keep-open 3 relative -- true
says "by its cause" "--keep-open takes a descriptor and an absolute path"
mkdir -p /tmp/kept
exec {kept}</tmp/kept
check "the command runs without the kept folder's descriptor" 0 \
    "$isolate" --keep-open "$kept" /tmp/kept -- sh -c "test ! -e /proc/self/fd/$kept"
exec {kept}<&-

check "a state path with a double quote is refused" 2 "$instance" check '/tmp/a"b'
says "by its cause" "holds a double quote, a backslash or a control character"

kill -TERM "$starter"
wait "$starter"
check "a stopped instance leaves no instance.pid" 1 test -e "$state/instance.pid"
check "nor an instance to enter" 1 "$instance" enter "$state" true

finish
