# test_lib.sh - what the test scripts share, sourced by each: its checks,
# counted, and the closing line "N passed, N failed" that finish prints.
#
#   ok NAME / not_ok WHY         one check passed or failed
#   expect NAME WANT GOT         passes when GOT is WANT
#   check NAME STATUS COMMAND... runs COMMAND, its output kept in $out; passes on exit STATUS
#   says NAME TEXT               passes when the last check's output holds TEXT
#   finish                       the closing line; the script's status is 1 when a check failed
passed=0 failed=0 out=""

ok() { passed=$((passed + 1)); echo "ok: $1"; }
not_ok() { failed=$((failed + 1)); echo "FAILED: $1"; }

expect() {  # NAME WANT GOT
    if [ "$2" = "$3" ]; then ok "$1"; else not_ok "$1: $3, not $2"; fi
}

check() {  # NAME EXPECTED-STATUS COMMAND...
    local name=$1 want=$2 got=0
    shift 2
    out=$("$@" 2>&1) || got=$?
    if [ "$got" = "$want" ]; then ok "$name"; else not_ok "$name: exit $got, not $want: $out"; fi
}

says() {  # NAME TEXT
    if grep -qF -- "$2" <<<"$out"; then ok "$1"; else not_ok "$1: '$2' not in: $out"; fi
}

finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
