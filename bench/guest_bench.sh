#!/usr/bin/env bash
# guest_bench.sh IMAGE BUILD: what a request costs on the virtual appliance: each endpoint's
# load and lookup, run inside the guest as lighttpd runs it (its CGI environment, as www-data),
# beside the program that makes the same calls of the platform's services (BUILD/bench's
# ref_calls_airplay and ref_calls_share, stripped as the packages' programs are, copied into the
# guest and loading the guest's own libraries). Rounds of runs alternate between the two; the
# figure is the median round's time per run; the ratio is ours over the same calls'. A request
# over HTTP, from the host through the forwarded port, is timed too. No target: these are the
# product's figures on a 32-bit kernel under QEMU's emulation, slower than the appliance's CPU.
set -euo pipefail
image=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
run=$build/guest-bench
guest() { "$top/appliance/vm/guest" "$run" "$1"; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; "$top/appliance/vm/halt.sh" "$run"' EXIT
"$top/tests/guest/boot.sh" "$image" "$run" >/dev/null

guest 'mkdir -p /tmp/bench && chmod 0755 /tmp/bench'
for ref in ref_calls_airplay ref_calls_share; do
    strip --strip-unneeded --remove-section=.comment --remove-section=.note -o "$scratch/$ref" "$build/bench/$ref"
    guest "base64 -d >/tmp/bench/$ref <<'DATA' && chmod 0755 /tmp/bench/$ref
$(base64 "$scratch/$ref")
DATA"
done
guest 'echo "[\"Kitchen\",\"Attic\"]" >/var/packages/Sonavell/etc/multi_airplay.json'

# In the guest, as www-data: ROUNDS rounds of RUNS runs of each program, alternating; prints the
# median round's microseconds per run of each.
cat >"$scratch/time.sh" <<'SH'
query=$1 ours=$2 ref=$3 rounds=${4:-15} runs=${5:-20}
export REQUEST_METHOD=GET QUERY_STRING="$query" REMOTE_USER=admin HTTP_X_REQUESTED_WITH=fetch GATEWAY_INTERFACE=CGI/1.1
round() {  # PROGRAM: microseconds per run of RUNS runs
    local start end i
    start=$(date +%s%N)
    for i in $(seq "$runs"); do "$1" >/dev/null 2>&1; done
    end=$(date +%s%N)
    echo $(((end - start) / runs / 1000))
}
times=$(mktemp -d)
for _ in $(seq "$rounds"); do
    round "$ours" >>"$times/ours"
    round "$ref" >>"$times/ref"
done
median() { sort -n "$1" | sed -n "$(( (rounds + 1) / 2 ))p"; }
echo "$(median "$times/ours") $(median "$times/ref")"
rm -r "$times"
SH
guest "cat >/tmp/bench/time.sh <<'SH'
$(cat "$scratch/time.sh")
SH"

cgi=/usr/libexec/sonavell/cgi-bin
printf 'On the virtual appliance (%s), median of 15 rounds of 20 runs, as www-data:\n' \
    "$(guest 'uname -r -m')"
printf '  %-34s %10s %12s %7s\n' request "ours (ms)" "same calls" ratio
for row in "airplay load|action=load|$cgi/airplay_select_cgi|/tmp/bench/ref_calls_airplay" \
           "share lookup|action=get_share_name&path=/share/Music/a/b|$cgi/share_lookup_cgi|/tmp/bench/ref_calls_share"; do
    IFS='|' read -r name query ours ref <<<"$row"
    read -r us_ours us_ref <<<"$(guest "setpriv --reuid=www-data --regid=www-data --clear-groups sh /tmp/bench/time.sh '$query' $ours $ref")"
    printf '  %-34s %10.2f %12.2f %7.2f\n' "$name" "$(bc -l <<<"$us_ours / 1000")" "$(bc -l <<<"$us_ref / 1000")" \
        "$(bc -l <<<"$us_ours / $us_ref")"
done

# Over HTTP from the host: the median of 41 signed-in requests of each.
base=http://127.0.0.1:$(cat "$run/port") password=$(cat "$run/password")
for row in "airplay load over HTTP|cgi-bin/airplay_select_cgi?action=load" \
           "share lookup over HTTP|cgi-bin/share_lookup_cgi?action=get_share_name&path=/share/Music/a/b"; do
    IFS='|' read -r name path <<<"$row"
    median=$(for _ in $(seq 41); do
                 curl -s -o /dev/null -w '%{time_total}\n' -u "admin:$password" -H 'X-Requested-With: fetch' "$base/$path"
             done | sort -n | sed -n 21p)
    printf '  %-34s %10.2f\n' "$name" "$(bc -l <<<"$median * 1000")"
done
