#!/usr/bin/env bash
# memcheck.sh BUILD_DIR AUDIOD: every action of both endpoints, refusals included, and every export of
# libtunecfg under valgrind's memcheck; fails on any invalid access or leak. Runs inside
# tests/harness/isolate.
set -euo pipefail
build=$1 audiod=$2
mkdir -p /etc/webcgi /etc/samba
echo admin:3 > /etc/webcgi/access
printf '[Music]\npath = /srv/music\n' > /etc/samba/smb.conf
printf 'Pop:1\nRock: 2 3 \n' > /var/packages/Sonavell/target/etc/equalizer.system
printf 'audio_key="v"\n' > /var/packages/Sonavell/target/etc/audio_default.conf
"$audiod" > /tmp/audiod.log &
for _ in $(seq 100); do [ -S /tmp/qivoaudiod.sock ] && break; sleep 0.05; done

failed=0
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
    if grep -q 'ERROR SUMMARY: [1-9]\|definitely lost: [1-9]\|indirectly lost: [1-9]' "$log" ||
       grep -q '==[0-9]*== [A-Z]' "$log"; then
        echo "memcheck: $name: FAILED"; cat "$log"; failed=1
    else
        echo "memcheck: $name: clean"
    fi
}
cgi="$build/web/airplay_select_cgi"
share="$build/web/share_lookup_cgi"
check load-empty "action=load" "$cgi"
check apply "-action=apply&checked=%5B%22Kitchen%22%5D" "$cgi"
check load-stored "action=load" "$cgi"
check apply-no-checked "action=apply" "$cgi"
check apply-refused "action=apply&checked=nope" "$cgi"
check unknown-action "action=Load" "$cgi"
check bad-body "-action=apply&checked=%00" "$cgi"
check share-found "action=get_share_name&path=/srv/music/a" "$share"
check share-none "action=get_share_name&path=/etc" "$share"
check share-no-path "action=get_share_name" "$share"
check share-refused "action=get_share" "$share"
printf '' > /tmp/memcheck-exports.log
valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --log-file=/tmp/memcheck-exports.log "$build/tests/exports_driver" >/dev/null || failed=1
if [ -s /tmp/memcheck-exports.log ]; then
    echo "memcheck: exports: FAILED"; cat /tmp/memcheck-exports.log; failed=1
else
    echo "memcheck: exports: clean"
fi
kill %1
exit $failed
