# work.sh - what the commands of ./run do besides building and testing: style, lint, benchmarks,
# packages, fuzzing. Sourced by ./run.

# Applies the house style and names the files it changed; with --check, only names those off
# style and exits 1 when there are any.
format_sources() {
    case "${1:-}" in
        --check) check_format; return ;;
        "") ;;
        *) echo "usage: ./run format [--check]" >&2; exit 2 ;;
    esac
    local file changed=0
    while IFS= read -r -d '' file; do
        if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
            clang-format -i "$file"
            echo "formatted $file"
            changed=1
        fi
    done < <(sources)
    [ $changed -eq 1 ] || echo "every source was in the house style already"
}

# The sources of BUILD's compile database whose path in the checkout matches REGEX, one a line.
compiled_sources() {  # BUILD REGEX
    [ -f "$1/compile_commands.json" ] || return 0
    /usr/bin/python3 -c '
import json, os, sys
for entry in json.load(open(sys.argv[1] + "/compile_commands.json")):
    print(os.path.relpath(os.path.join(entry["directory"], entry["file"]), sys.argv[2]))
' "$1" "$top" | grep -E "$2" | sort -u
}

# clang-tidy over every C++ source of the product and the emulated appliance, each with the flags
# of a build that compiles it: the sanitizer builds' compile databases, then the fuzz build's for
# the fuzz targets, which no other build compiles (left out, saying so, where it is not built).
# Files at once, a job each.
lint_sources() {
    local status=0 build regex out linted="" missing
    for build in build/asan:'^(web|ctrl|conf|tools)/' build/appliance/asan:'^appliance/' \
                 build/fuzz:'^fuzz/' build/appliance/fuzz:'^appliance/fuzz/'; do
        regex=${build#*:} build=${build%%:*}
        local files
        mapfile -t files < <(compiled_sources "$build" "$regex" | grep -vxF -f <(printf '%s\n' $linted) || true)
        [ ${#files[@]} -gt 0 ] || continue
        linted+=" ${files[*]}"
        # (clang-tidy counts the warnings it suppressed in system headers; those lines say nothing.)
        out=$(printf '%s\0' "${files[@]}" |
              xargs -0 -P "$jobs" -n 4 clang-tidy --quiet -p "$build" 2>&1) || status=1
        grep -v 'warnings\? generated' <<<"$out" || true
    done
    missing=$(git ls-files 'web/*.cpp' 'ctrl/*.cpp' 'conf/*.cpp' 'tools/*.cpp' 'fuzz/*.cpp' 'appliance/*.cpp' |
              grep -vxF -f <(printf '%s\n' $linted) || true)
    [ -z "$missing" ] ||
        echo "lint: not linted, since no build of this checkout compiles them (the fuzz build: ./run fuzz):" $missing
    [ $status -eq 0 ] && echo "lint: clean, $(wc -w <<<"$linted") files"
    return $status
}

# Prints every benchmark beside its reference, each target once with its figure and verdict,
# and a last line that sums the verdicts up; with --check, exits 1 when a figure is over.
run_benchmarks() {  # CHECK: 1 to exit 1 when a figure is over its target
    local check=$1
    local b="$top/build/i386" sdk log=build/bench.log
    sdk=$(sdk_of i386)
    # The programs find libtunecfg.so.1 and the platform's libraries as if installed.
    export LD_LIBRARY_PATH="$b/conf:$sdk/lib"
    {
        tests/harness/isolate --net -- "$b/bench/ctrl_bench" "$sdk/libexec/sonavell-appliance/audiod" &&
        tests/harness/isolate --net -- "$b/bench/cgi_bench" "$sdk/libexec/sonavell-appliance/lighttpd.conf.in" \
            "$b/web" "$b/bench" &&
        tests/harness/isolate --net -- "$b/bench/conf_bench"
    } | tee "$log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "bench: a benchmark failed"; exit 1; }
    local within over
    within=$(grep -c '^target:.* within$' "$log" || true)
    over=$(grep -c '^target:.* over$' "$log" || true)
    echo "bench: $within targets within, $over over"
    [ "$check" -eq 1 ] && [ "$over" -gt 0 ] && exit 1
    return 0
}

# When the packages say they were made: SOURCE_DATE_EPOCH, else the last commit's time, else
# (outside a git checkout) the date of NEWS.md's first release.
package_epoch() {
    [ -z "${SOURCE_DATE_EPOCH:-}" ] || { echo "$SOURCE_DATE_EPOCH"; return; }
    git -C "$top" log -1 --format=%ct 2>/dev/null ||
        date -u -d "$(sed -n 's/^## .* (\([0-9-]*\))$/\1/p' "$top/NEWS.md" | head -n 1)" +%s
}

# The Debian packages of the i386 build and of the emulated platform (its SDK) into
# build/i386/packages, and lintian's word on each, every tag shown (-EvIL +pedantic): any tag
# that no override of the package's own justifies fails it. They are the same bytes from the same
# sources, whoever makes them, wherever and when: the files dated by package_epoch, their modes
# whatever the caller's umask.
make_packages() {
    umask 022
    SOURCE_DATE_EPOCH=$(package_epoch)
    export SOURCE_DATE_EPOCH
    rm -rf build/i386/packages
    step build/i386.build.log "i386: Debian packages (cpack)" cpack -G DEB --config build/i386/CPackConfig.cmake \
        -B build/i386/packages || exit 1
    step build/i386.build.log "i386: the emulated platform's packages" \
        appliance/packaging/debs.sh "$(sdk_of i386)" build/i386/packages || exit 1
    rm -rf build/i386/packages/_CPack_Packages build/i386/packages/_shlibdeps
    local deb status=0
    for deb in build/i386/packages/*.deb; do
        local tags
        # (lintian warns that it runs as root, which says nothing of the package.)
        tags=$(lintian -EvIL +pedantic --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges') || true
        if [ -z "$tags" ]; then
            echo "$deb: lintian -EvIL +pedantic: no tag"
        else
            echo "$deb: lintian -EvIL +pedantic:"; printf '  %s\n' "$tags"
            status=1
        fi
    done
    return $status
}

# Runs every fuzz target at once for SECONDS inside the isolation, then prints each one's figures.
run_fuzzers() {  # SECONDS
    local seconds=$1 t folder
    while read -r t folder; do
        mkdir -p "build/fuzz/corpus/$t" "build/fuzz/artifacts/$t"
        cp -n "$folder/corpus/$t"/* "build/fuzz/corpus/$t/"
        tests/harness/isolate -- "$(fuzz_binary "$t" "$folder")" -max_total_time="$seconds" -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$t/" \
            "build/fuzz/corpus/$t" </dev/null >"build/fuzz/$t.log" 2>&1 &
    done < <(fuzz_targets)
    wait || true
    while read -r t folder; do
        local cov execs speed found took
        cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "build/fuzz/$t.log" | tail -n 1)
        took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "build/fuzz/$t.log")
        execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/$t.log")
        speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "build/fuzz/$t.log")
        found=$(find "build/fuzz/artifacts/$t" -type f | wc -l)
        printf '%-16s %6ss  %10s runs  %7s exec/s  %-20s  %s failing inputs\n' \
            "$t" "${took:-?}" "$execs" "$speed" "$cov" "$found"
    done < <(fuzz_targets)
    echo "(failing inputs are in build/fuzz/artifacts/; keep each under its folder's regressions/TARGET/)"
}
