# checks.sh - what ./run test runs besides the builds, and its one verdict line: every check
# goes through check, the one place where the counts change. Sourced by ./run.

# Counts of everything ./run test ran, for its one verdict line.
passed=0
failed=0

# Runs one group of checks under a heading and adds what it counted to the verdict: the counts
# it writes to descriptor 3 as "PASSED FAILED", or else one check, passed or failed by its exit
# status. The one place where the verdict's counts change.
# With ./run test --only PATTERN (only), a group runs whole when its title matches; a group of
# CTest cases runs the cases whose label or name matches (run_ctest); any other group is left out.
only=""

check() {  # TITLE COMMAND...
    local title=$1 counts=build/check.counts status=0
    shift
    if [ -n "$only" ] && ! [[ "$title" =~ $only ]]; then
        [ "$1" = run_ctest ] || return 0
        set -- "$@" --only
    fi
    echo "== $title"
    : >"$counts"
    "$@" 3>"$counts" || status=1
    local good bad
    if [ -s "$counts" ]; then
        read -r good bad <"$counts"
    elif [ $status -eq 0 ]; then
        good=1 bad=0
    else
        good=0 bad=1
    fi
    passed=$((passed + good))
    failed=$((failed + bad))
    return $status
}

# Runs ctest in a build folder, its whole output kept in build/LABEL.ctest.log: shown whole when
# something failed, else only its summary; reports its counts on descriptor 3 (see check).
# The counts of ctest's summary in LOG as "PASSED FAILED", or nothing when it has none.
ctest_counts() {  # LOG
    local line total bad
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
    [ -n "$line" ] || return 1
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    echo "$((total - bad)) $bad"
}

run_ctest() {  # FOLDER LABEL [CTEST-ARGS...] [--only]
    local folder=$1 log="build/$2.ctest.log" status=0
    shift 2
    local args=("$@")
    if [ ${#args[@]} -gt 0 ] && [ "${args[-1]}" = --only ]; then
        # The cases of the pattern: by label where a label matches it, else by name.
        unset 'args[-1]'
        if (cd "$folder" && ctest -N -L "$only" | grep -q 'Total Tests: [1-9]'); then
            args+=(-L "$only")
        else
            args+=(-R "$only")
        fi
        if ! (cd "$folder" && ctest -N "${args[@]}" | grep -q 'Total Tests: [1-9]'); then
            echo "no case matches '$only'"
            echo "0 0" >&3
            return 0
        fi
    fi
    (cd "$folder" && ctest -j "$jobs" --output-on-failure "${args[@]}") >"$log" 2>&1 || status=1
    if [ $status -ne 0 ]; then cat "$log"; else grep -E 'tests passed' "$log"; fi
    local counts
    if ! counts=$(ctest_counts "$log"); then
        echo "run: $folder: ctest gave no summary (see $log)"
        echo "0 1" >&3
        return 1
    fi
    echo "$counts" >&3
    return $status
}

sources() { git ls-files -z --cached --others --exclude-standard '*.c' '*.cpp' '*.h'; }

# Whether every source is in the house style; names those that are not.
check_format() {
    local bad
    bad=$(sources | xargs -0 clang-format --dry-run 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning.*/\1/p' | sort -u)
    if [ -z "$bad" ]; then
        echo "every source is in the house style"
        return 0
    fi
    echo "not in the house style (./run format mends them):"
    printf '  %s\n' $bad
    return 1
}

# The product builds from its own files alone: the SDK installed into a scratch prefix without
# its emulated parts (the daemon stand-in and lighttpd's configuration, which the appliance's own
# SDK has not), and a copy of the tree without the emulated appliance. Its contract tests run
# there; the emulated ones are left out with the one line that says why. Reports ctest's counts
# on descriptor 3.
# Copies the checkout's files (those git tracks and the untracked ones it does not ignore) into
# DEST, as they are in the working tree, leaving out those whose path matches EXCLUDE.
copy_checkout() {  # DEST [EXCLUDE-REGEX]
    git ls-files -z --cached --others --exclude-standard | grep -zv -E "${2:-^$}" |
        xargs -0 cp --parents -t "$1"
}

check_sdk_build() {
    local scratch
    scratch=$(mktemp -d "$top/build/sdk-check.XXXXXX")
    cmake --install build/appliance/i386 --prefix "$scratch/sdk" >/dev/null
    rm -r "$scratch/sdk/libexec/sonavell-appliance"
    copy_checkout "$scratch" '^appliance/'
    local status=0 log="$top/build/sdk-check.log"
    {
        cmake -S "$scratch" -B "$scratch/build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i386.cmake" \
            -DPLATFORM_PREFIX="$scratch/sdk" &&
            cmake --build "$scratch/build" -j "$jobs" &&
            (cd "$scratch/build" && ctest -j "$jobs" --output-on-failure)
    } >"$log" 2>&1 || status=1
    local counts
    if [ $status -eq 0 ] && counts=$(ctest_counts "$log"); then
        echo "product builds against an installed SDK alone: yes"
        grep -E 'tests passed' "$log" | tail -n 1
        grep -E '^-- Tests labelled emulated' "$log" | sed 's/^-- //'
        echo "$counts" >&3
    else
        echo "product builds and passes against an installed SDK alone: FAILED"; tail -n 60 "$log"
        echo "0 1" >&3
        status=1
    fi
    rm -rf "$scratch"
    return $status
}

# The packages are the same bytes from the same sources whoever makes them, wherever and when:
# the checkout's files copied into two folders of other names, each packaged by ./run package
# one after the other, the second as another user (nobody) under umask 002; every package of the
# second compared byte for byte with the first's. Where they differ, diffoscope (Debian's
# diffoscope-minimal, where it is installed) names what.
check_reproducible_packages() {
    local scratch status=0
    scratch=$(mktemp -d /tmp/sonavell-packages.XXXXXX)
    chmod 0755 "$scratch"
    local first=$scratch/first second=$scratch/second-folder-of-another-length
    local dir
    for dir in "$first" "$second"; do
        mkdir "$dir"
        copy_checkout "$dir"
    done
    # The commit's time, for both: neither copy is a git checkout.
    local epoch
    epoch=$(package_epoch)
    (cd "$first" && umask 022 && SOURCE_DATE_EPOCH=$epoch JOBS=$jobs ./run package) \
        >"$scratch/first.log" 2>&1 || { echo "./run package failed:"; tail -n 30 "$scratch/first.log"; status=1; }
    chown -R nobody "$second"
    (cd "$second" && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        env HOME="$second" SOURCE_DATE_EPOCH="$epoch" JOBS="$jobs" bash -c 'umask 002 && ./run package') \
        >"$scratch/second.log" 2>&1 ||
        { echo "./run package as nobody under umask 002 failed:"; tail -n 30 "$scratch/second.log"; status=1; }
    local deb name same=0 differ=0
    for deb in "$first"/build/i386/packages/*.deb; do
        [ -e "$deb" ] || { status=1; break; }
        name=$(basename "$deb")
        if cmp -s "$deb" "$second/build/i386/packages/$name"; then
            same=$((same + 1))
        else
            differ=$((differ + 1))
            echo "$name differs between the two folders:"
            if command -v diffoscope >/dev/null; then
                diffoscope --text - "$deb" "$second/build/i386/packages/$name" 2>&1 | head -n 60
            else
                cmp "$deb" "$second/build/i386/packages/$name" 2>&1 | head -n 3
                echo "(install diffoscope-minimal to see what differs)"
            fi
        fi
    done
    echo "$same packages the same bytes from both folders, $differ not"
    [ "$same" -gt 0 ] && [ "$differ" -eq 0 ] || status=1
    rm -rf "$scratch"
    return $status
}

# The number of commands the README and audioctl(1) give is that of ctrl.h's command list.
check_command_count() {
    local listed stated status=0 file
    listed=$(grep -cE '^ +X\([0-9]+, QIVOAudioCtrl[A-Za-z0-9]+, (NONE|INT|FLOATS)\)' ctrl/ctrl.h)
    for file in README.md doc/audioctl.1; do
        while read -r stated; do
            [ "$stated" = "$listed" ] || { echo "$file says $stated commands; ctrl.h lists $listed"; status=1; }
        done < <(grep -oE "\b[0-9]+ (control )?commands\b" "$file" | grep -oE '^[0-9]+')
    done
    [ $status -ne 0 ] || echo "README.md and audioctl(1) count the $listed commands of ctrl.h's list"
    return $status
}

# What the shipped files ask of the machine they run on, as the README's block says it.
check_runtime_floors() {
    local stated found
    stated=$(readme_lines "runtime floors")
    found=$(tests/install/runtime_floors.sh build/i386 "$(sdk_of i386)/lib") || return 1
    if [ "$stated" = "$found" ]; then
        echo "the README states what the shipped files need: $(wc -l <<<"$found") files"
        return 0
    fi
    echo "the shipped files need what the README's block \"runtime floors\" does not say:"
    diff <(echo "$stated") <(echo "$found") | sed 's/^/  /'
    return 1
}

# The fuzz targets, each a folder of seeds: the product's under fuzz/corpus/, the emulated
# appliance's under appliance/fuzz/corpus/. Prints "TARGET FOLDER" lines, FOLDER the one that
# holds corpus/ and regressions/.
fuzz_targets() {
    local corpus
    for corpus in fuzz/corpus/* appliance/fuzz/corpus/*; do
        echo "$(basename "$corpus") $(dirname "$(dirname "$corpus")")"
    done
}

# The built program of a target of FOLDER (fuzz or appliance/fuzz).
fuzz_binary() {  # TARGET FOLDER
    if [ "$2" = fuzz ]; then echo "build/fuzz/fuzz/$1"; else echo "build/appliance/fuzz/fuzz/$1"; fi
}

# Runs every fuzz target once over its seeds and the inputs it once failed on; reports a count
# per target on descriptor 3 (see check).
fuzz_replay() {
    local status=0 good=0 bad=0
    local t folder
    while read -r t folder; do
        local inputs=("$folder/corpus/$t")
        [ -d "$folder/regressions/$t" ] && inputs+=("$folder/regressions/$t")
        if tests/harness/isolate -- "$(fuzz_binary "$t" "$folder")" -runs=0 "${inputs[@]}" </dev/null \
            >"build/fuzz/$t.replay.log" 2>&1; then
            echo "$t: replayed $(find "${inputs[@]}" -type f | wc -l) inputs, no failure"
            good=$((good + 1))
        else
            echo "$t: FAILED"; cat "build/fuzz/$t.replay.log"; status=1
            bad=$((bad + 1))
        fi
    done < <(fuzz_targets)
    echo "$good $bad" >&3
    return $status
}

# The README's lines in the block NAME (indented, between its markers), or nothing.
readme_lines() {  # NAME
    sed -n "/^<!-- $1: begin -->\$/,/^<!-- $1: end -->\$/s/^    //p" README.md
}

# The README's split SDK lines as written, building the emulated SDK in its other shape (each
# service a library of its own) and installing it into SDK, a folder under /tmp; its porting
# lines with BUILD a build folder there: the product configured, built and its whole suite run
# outside the checkout; then its consumer lines, as written, from that build into PREFIX there,
# inside the isolation, for the README's program and libtunecfg(3)'s. The folders' names hold
# blanks and an '&', as a porter's may. Reports ctest's counts and one for each program on
# descriptor 3.
check_readme_lines() {
    local scratch status=0
    scratch=$(mktemp -d "/tmp/readme a&b.XXXXXX")
    local split porting consumer
    split=$(readme_lines "split sdk")
    porting=$(readme_lines porting)
    consumer=$(readme_lines consumer)
    mkdir -p "$scratch/app"
    readme_lines "consumer source" >"$scratch/app/app.c"
    if [ -z "$split" ] || [ -z "$porting" ] || [ -z "$consumer" ] || [ ! -s "$scratch/app/app.c" ]; then
        echo "run: README.md lacks its split SDK, porting or consumer lines"
        rm -rf "$scratch"
        return 1
    fi
    (export SDK="$scratch/sdk" APPLIANCE_BUILD="$scratch/appliance build" BUILD="$scratch/build" &&
        set -e && eval "$split" && eval "$porting") >build/porting.log 2>&1 || status=1
    local good=0 bad=0 counts
    if ! counts=$(ctest_counts build/porting.log); then
        tail -n 40 build/porting.log
        bad=1
    else
        [ $status -eq 0 ] && echo "porting lines: $(grep -E 'tests passed' build/porting.log | tail -n 1)" ||
            cat build/porting.log
        read -r good bad <<<"$counts"
    fi
    # The README's program, and the example of libtunecfg(3) (its roff escapes undone), each
    # built and run by the consumer lines in a folder of its own.
    mkdir -p "$scratch/man"
    sed -n '/^\.SH EXAMPLES/,/^\.fi/p' doc/libtunecfg.3 | sed -n '/^\.nf/,/^\.fi/p' |
        sed '1d;$d;s/\\e/\\/g;s/\\-/-/g' >"$scratch/man/app.c"
    local folder expected out
    for folder in app man; do
        expected=$([ $folder = app ] && echo "not set" || echo Rock)
        if out=$(cd "$scratch/$folder" && SDK="$scratch/sdk" BUILD="$scratch/build" PREFIX="$scratch/prefix" \
                 "$top/tests/harness/isolate" --keep "$scratch" -- bash -c "set -e; $consumer" 2>&1) &&
            [ "$(tail -n 1 <<<"$out")" = "$expected" ]; then
            echo "consumer lines, $folder: built and ran, printed '$expected'"
            good=$((good + 1))
        else
            echo "consumer lines, $folder: FAILED"; printf '%s\n' "$out"
            bad=$((bad + 1)) status=1
        fi
    done
    echo "$good $bad" >&3
    rm -rf "$scratch"
    return $status
}

# Every command of ./run with --help prints its lines of the header's list and ends at once,
# before anything else (the bound only ends a hang); reports a count per command on descriptor 3.
check_help() {
    local commands good=0 bad=0 name out
    commands=$(sed -n 's/^#   \.\/run \([a-z]*\) .*/\1/p' run)
    for name in $commands; do
        if out=$(timeout 20 ./run "$name" --help 2>&1) && [ -n "$out" ] &&
            [ "$(head -n 1 <<<"$out")" = "$(sed -n "s/^#   \(\.\/run $name .*\)/  \1/p" run)" ]; then
            good=$((good + 1))
        else
            echo "./run $name --help: not its usage alone:"; printf '%s\n' "$out"
            bad=$((bad + 1))
        fi
    done
    echo "--help of $good commands prints their usage and nothing else"
    echo "$good $bad" >&3
    [ $bad -eq 0 ]
}

# The README's non-root lines as written: each "$ ./run ..." line, run as the user nobody from a
# copy of ./run that user can read, prints just the lines that follow it, at once, and exits 1.
# Reports a count per command on descriptor 3.
check_non_root_lines() {
    local block scratch good=0 bad=0
    block=$(readme_lines non-root)
    [ -n "$block" ] || { echo "run: README.md lacks its non-root lines"; return 1; }
    scratch=$(mktemp -d /tmp/non-root.XXXXXX)
    cp -r run scripts "$scratch/"
    chmod -R a+rX "$scratch"
    local commands=() expected=() line
    while IFS= read -r line; do
        if [[ "$line" == '$ '* ]]; then
            commands+=("${line#\$ }") expected+=("")
        else
            expected[-1]+="$line"$'\n'
        fi
    done <<<"$block"
    local i out rc
    for i in "${!commands[@]}"; do
        out=$(cd "$scratch" && timeout 60 setpriv --reuid=nobody --regid=nogroup --clear-groups \
              env -i PATH="$PATH" bash -c "${commands[i]}" 2>&1) && rc=0 || rc=$?
        if [ "$out"$'\n' = "${expected[i]}" ] && [ $rc -eq 1 ]; then
            echo "as nobody, '${commands[i]}' says what the README says, and exits 1"
            good=$((good + 1))
        else
            echo "as nobody, '${commands[i]}' exited $rc and said:"; printf '%s\n' "$out"
            echo "where the README has:"; printf '%s' "${expected[i]}"
            bad=$((bad + 1))
        fi
    done
    rm -rf "$scratch"
    echo "$good $bad" >&3
    [ $bad -eq 0 ]
}

# What configure says when it cannot go on, and that its advice works as printed: the product
# configured for 64 bits against the i386 SDK names the command that configures again, which
# then succeeds in the same folder; an SDK without the services names the variables that point
# to them. Folders with blanks in their names, as a porter's may have.
check_configure_messages() {
    local scratch status=0 out line
    scratch=$(mktemp -d "/tmp/configure a&b.XXXXXX")
    out=$(cmake -S "$top" -B "$scratch/build" -DPLATFORM_PREFIX="$(sdk_of i386)" 2>&1) && status=1
    line=$(sed -n 's/^ *\(cmake --fresh .*\)$/\1/p' <<<"$out")
    if [ -z "$line" ]; then
        echo "the wrong word size gave no command to configure again:"; printf '%s\n' "$out"
        status=1
    elif ! out=$(eval "$line" 2>&1); then
        echo "the advised command failed: $line"; printf '%s\n' "$out"
        status=1
    else
        echo "the wrong word size names the command that configures again, and it works"
    fi
    mkdir -p "$scratch/empty sdk"
    out=$(cmake -S "$top" -B "$scratch/other" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i386.cmake" \
          -DPLATFORM_PREFIX="$scratch/empty sdk" 2>&1) && status=1
    if tr -s ' \n' ' ' <<<"$out" | grep -q 'PLATFORM_WEBCGI_INCLUDE_DIR=DIR .*PLATFORM_WEBCGI_LIBRARY=FILE'; then
        echo "a service not found names the variables that point to it"
    else
        echo "a service not found does not name its variables:"; printf '%s\n' "$out"
        status=1
    fi
    rm -rf "$scratch"
    return $status
}

# Every check of ./run test over the builds it makes, then the one verdict line.
run_all_checks() {
    local status=0 name
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
    # Made by ensure_debian_root before the checks: the install test fails without it.
    export DEBIAN_ROOT_REQUIRED=1
    # And the virtual appliance's image: the tests against it fail without it.
    export GUEST_IMAGE_REQUIRED=1
    for name in i386 asan; do
        check "tests: $name build, emulated appliance" run_ctest "build/appliance/$name" "appliance-$name" ||
            status=1
        check "tests: $name build, product" run_ctest "build/$name" "$name" || status=1
    done
    check "tests: clang build, the product's contract tests" \
        run_ctest build/clang clang -L '^contract$' || status=1
    check "the house style" check_format || status=1
    check "configure's messages and their advice" check_configure_messages || status=1
    check "the README's lines of what needs root, as another user" check_non_root_lines || status=1
    check "every command's --help" check_help || status=1
    check "the product and its contract tests against an SDK without the emulated parts" \
        check_sdk_build || status=1
    check "the README's run-time floors, as the shipped files ask them" check_runtime_floors || status=1
    check "the count of commands the manuals give, as ctrl.h lists them" check_command_count || status=1
    check "the same packages, byte for byte, from another folder, time, user and umask" \
        check_reproducible_packages || status=1
    check "the README's porting and consumer lines, against the split SDK outside the checkout" \
        check_readme_lines ||
        status=1
    if [ -z "$only" ] || [[ "fuzz targets over their corpora" =~ $only ]]; then
        echo "== building: fuzz targets (clang)"
        build_fuzz || return 1
        check "fuzz targets over their corpora" fuzz_replay || status=1
    fi
    check "lint (clang-tidy) of every source, with the flags it is built with" lint_sources || status=1
    echo "$passed passed, $failed failed"
    return $status
}
