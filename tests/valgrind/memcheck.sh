#!/usr/bin/env bash
# memcheck.sh BUILD_DIR AUDIOD GROUP: under valgrind's memcheck, one group of what ships: every
# action of an endpoint, refusals included (airplay, share), every command of a tool (tunecfg,
# audioctl) or every export of libtunecfg (exports); fails on any invalid access or leak. Runs
# inside tests/harness/isolate.
set -euo pipefail
build=$1 audiod=$2 group=$3
case "$group" in airplay | share | tunecfg | audioctl | exports) ;;
    *) echo "memcheck.sh: no group '$group'" >&2; exit 2 ;;
esac
mkdir -p /etc/webcgi /etc/samba
echo admin:3 > /etc/webcgi/access
printf '[Music]\npath = /srv/music\n' > /etc/samba/smb.conf
printf 'Pop:1\nRock: 2 3 \n' > /var/packages/Sonavell/target/etc/equalizer.system
printf 'audio_key="v"\n' > /var/packages/Sonavell/target/etc/audio_default.conf
"$audiod" > /tmp/audiod.log &
audiod_pid=$!
# Until the daemon listens; the bound only ends a hang.
for _ in $(seq 1200); do [ -S /tmp/qivoaudiod.sock ] && break; sleep 0.05; done

failed=0
# Whether the memcheck log of NAME is clean; says so either way.
verdict() {  # NAME LOG
    # With --quiet, a leak is a record "N bytes in M blocks are definitely lost ...", not a
    # summary line, and an error is a line that starts with a capital after the PID.
    if grep -q 'ERROR SUMMARY: [1-9]\|definitely lost: [1-9]\|indirectly lost: [1-9]' "$2" ||
       grep -q 'are definitely lost\|are indirectly lost' "$2" || grep -q '==[0-9]*== [A-Z]' "$2"; then
        echo "memcheck: $1: FAILED"; cat "$2"; failed=1
    else
        echo "memcheck: $1: clean"
    fi
}

check() {  # NAME QUERY|-POSTBODY PROGRAM
    local name=$1 request=$2 program=$3 log="/tmp/memcheck-$1.log"
    local -a env=(REQUEST_METHOD=GET "QUERY_STRING=$request" REMOTE_USER=admin HTTP_X_REQUESTED_WITH=fetch)
    local body=""
    if [ "${request:0:1}" = "-" ]; then
        body=${request:1}
        env=(REQUEST_METHOD=POST QUERY_STRING= REMOTE_USER=admin HTTP_X_REQUESTED_WITH=fetch
             CONTENT_TYPE=application/x-www-form-urlencoded "CONTENT_LENGTH=${#body}")
    fi
    printf '%s' "$body" | env "${env[@]}" valgrind --quiet --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect --log-file="$log" "$program" >/dev/null || true
    verdict "$name" "$log"
}

# One command of a tool, whatever its exit status; PRELOAD is a library to preload, or "".
check_tool() {  # NAME PRELOAD PROGRAM ARG...
    local name=$1 preload=$2 log="/tmp/memcheck-$1.log"
    shift 2
    env ${preload:+LD_PRELOAD=$preload} valgrind --quiet --leak-check=full \
        --errors-for-leak-kinds=definite,indirect --log-file="$log" "$@" >/dev/null 2>&1 </dev/null || true
    verdict "$name" "$log"
}
cgi="$build/web/airplay_select_cgi"
share="$build/web/share_lookup_cgi"
tunecfg="$build/tools/tunecfg" audioctl="$build/tools/audioctl" lengths=/tmp/libvkit_lengths.so
# The tools and the library read and change the settings file; the endpoints run without one.
case "$group" in tunecfg | audioctl | exports)
    printf 'audio_key="v"\naudio_enable_equalizer="yes"\naudio_default_equalizer="Rock"\n' \
        > /var/packages/Sonavell/etc/audio.conf ;;
esac

case "$group" in
airplay)
    check load-empty "action=load" "$cgi"
    check apply "-action=apply&checked=%5B%22Kitchen%22%5D" "$cgi"
    check load-stored "action=load" "$cgi"
    check apply-no-checked "action=apply" "$cgi"
    check apply-refused "action=apply&checked=nope" "$cgi"
    check unknown-action "action=Load" "$cgi"
    check bad-body "-action=apply&checked=%00" "$cgi"
    ;;
share)
    check share-found "action=get_share_name&path=/srv/music/a" "$share"
    check share-none "action=get_share_name&path=/etc" "$share"
    check share-no-path "action=get_share_name" "$share"
    check share-refused "action=get_share" "$share"
    ;;
tunecfg)
    cp "$build/tests/libvkit_lengths.so" "$lengths"  # LD_PRELOAD cannot name a path with a blank
    check_tool tunecfg-get "" "$tunecfg" get audio_key
    check_tool tunecfg-get-absent "" "$tunecfg" get audio_other
    check_tool tunecfg-get-refused "" "$tunecfg" get "bad key"
    # Every step of get's buffer, up to its bound and past it.
    check_tool tunecfg-get-at-the-bound "$lengths" "$tunecfg" get len_1048574
    check_tool tunecfg-get-past-the-bound "$lengths" "$tunecfg" get len_1048575
    check_tool tunecfg-get-unreadable "$lengths" "$tunecfg" get unreadable
    check_tool tunecfg-set "" "$tunecfg" set audio_key w
    check_tool tunecfg-set-refused "" "$tunecfg" set audio_key "$(printf 'a\nb')"
    check_tool tunecfg-check "" "$tunecfg" check audio_key w
    check_tool tunecfg-check-ignoring-case "" "$tunecfg" check audio_key W --ignore-case
    check_tool tunecfg-check-default "" "$tunecfg" check-default audio_key v
    check_tool tunecfg-help "" "$tunecfg" --help
    check_tool tunecfg-version "" "$tunecfg" --version
    check_tool tunecfg-usage "" "$tunecfg" frobnicate
    ;;
audioctl)
    check_tool audioctl-notify "" "$audioctl" notify-airplay
    check_tool audioctl-verbose "" "$audioctl" -v 16
    check_tool audioctl-integer "" "$audioctl" 8 -5
    check_tool audioctl-ten-values "" "$audioctl" 38 1.5 -2 0 0 0 0 0 0 0 12
    check_tool audioctl-list "" "$audioctl" --list
    check_tool audioctl-eq-default "" "$audioctl" eq-default
    check_tool audioctl-help "" "$audioctl" --help
    check_tool audioctl-version "" "$audioctl" --version
    check_tool audioctl-usage "" "$audioctl" 8 +5
    ;;
exports)
    printf '' > /tmp/memcheck-exports.log
    valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        --log-file=/tmp/memcheck-exports.log "$build/tests/exports_driver" >/dev/null || failed=1
    if [ -s /tmp/memcheck-exports.log ]; then
        echo "memcheck: exports: FAILED"; cat /tmp/memcheck-exports.log; failed=1
    else
        echo "memcheck: exports: clean"
    fi
    ;;
esac
kill "$audiod_pid"
exit $failed
