#!/usr/bin/env bash
# install_test.sh BUILD_DIR PLATFORM_LIBDIR CC [CFLAG...]: installs the product build into a
# scratch prefix and checks what ships. Runs inside tests/harness/isolate.
#   - exactly three files: airplay_select_cgi, share_lookup_cgi, libtunecfg.so.1 (and its links,
#     header, pkg-config file and manual page);
#   - none of them defines a symbol of the platform's services, reads the environment or carries
#     a RUNPATH; each needs exactly the platform libraries it uses, jsoncpp and the runtime;
#   - libtunecfg.so.1 exports its four functions in the version node LIBTUNECFG_1.0;
#   - a consumer built with pkg-config from the prefix includes <tunecfg/conf.h>, links and runs.
set -euo pipefail
build=$1 platform_libdir=$2
shift 2
cc=("$@")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install: $*"; exit 1; }

lib=$(find "$prefix" -name libtunecfg.so.1 | head -n 1)
cgi=$(find "$prefix" -name airplay_select_cgi -type f | head -n 1)
share=$(find "$prefix" -name share_lookup_cgi -type f | head -n 1)
[ -n "$lib" ] && [ -n "$cgi" ] && [ -x "$share" ] || fail "a shipped file is missing"
shipped=$(find "$prefix" -type f | sed "s|^$prefix/||" | sort | tr '\n' ' ')
for f in $shipped; do
    case "$f" in
        */libtunecfg.so.1.*|include/tunecfg/conf.h|*/pkgconfig/libtunecfg.pc|*/cgi-bin/airplay_select_cgi|*/cgi-bin/share_lookup_cgi|share/man/man3/libtunecfg.3.gz) ;;
        *) fail "unexpected file installed: $f" ;;
    esac
done

# The platform's services, by the names their symbols carry.
platform_symbols='WebMan::|ActionHandler::|QVKIT|QIVOShare|QIVOAudioMultiAirPlay(Load|Set)|webcgi::|sharedb::|airplay::'
runtime='^(libstdc\+\+\.so\.6|libm\.so\.6|libgcc_s\.so\.1|libc\.so\.6|ld-linux.*|libasan\.so\..*|libubsan\.so\..*)$'
check_shipped() {  # FILE SERVICES NEEDED...: the platform services whose symbols FILE uses (their
    # version nodes, e.g. "VKIT WEBCGI") and the non-runtime libraries it needs, exactly
    local file=$1 services=$2 name
    name=$(basename "$file")
    shift 2
    local defined
    defined=$(nm -C --defined-only "$file" | grep -cE " [TtWwVvDdBbRr] .*($platform_symbols)" || true)
    [ "$defined" -eq 0 ] || fail "$name defines $defined symbols of the platform"
    local needed expected
    needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -vE "$runtime" |
             sed 's/^libjsoncpp\.so\..*/libjsoncpp/' | sort | tr '\n' ' ')
    expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$needed" = "$expected" ] || fail "$name needs '$needed', expected '$expected'"
    local used
    used=$(readelf -V "$file" | sed -n 's/.*Name: \([A-Z]*\)_1\.0 .*/\1/p' | grep -v LIBTUNECFG | sort | tr '\n' ' ')
    expected=$(printf '%s\n' $services | sort | tr '\n' ' ')
    [ "$used" = "$expected" ] || fail "$name uses the platform services '$used', expected '$expected'"
    if readelf -d "$file" | grep -qE 'RPATH|RUNPATH'; then fail "$name carries a RUNPATH"; fi
    if nm -D --undefined-only "$file" | grep -qwE 'getenv|secure_getenv|__libc_secure_getenv|environ|__environ'; then
        fail "$name reads the environment"
    fi
}
# Each service exports its symbols in a version node of its own, by which each file's use of each
# service is seen; the libraries a file needs are those that hold the services it uses, by the
# sonames the SDK gives them (one object for all four, or one each).
sonames() {  # SERVICE...: the sonames of their libraries in the SDK, each once
    local service
    for service in "$@"; do
        readelf -d "$platform_libdir/lib$service.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'
    done | sort -u
}
check_shipped "$cgi" "WEBCGI AIRPLAY VKIT" libjsoncpp libtunecfg.so.1 $(sonames webcgi airplay vkit)
check_shipped "$share" "WEBCGI SHAREDB" libjsoncpp $(sonames webcgi sharedb)
check_shipped "$lib" "VKIT" $(sonames vkit)

exports=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sort | tr '\n' ' ')
expected="QIVOAudioConfCheck@@LIBTUNECFG_1.0 QIVOAudioConfGet@@LIBTUNECFG_1.0 QIVOAudioConfSet@@LIBTUNECFG_1.0 QIVOAudioDefaultConfCheck@@LIBTUNECFG_1.0 "
[ "$exports" = "$expected" ] || fail "exports: '$exports', expected '$expected'"
readelf -d "$lib" | grep -q 'SONAME.*\[libtunecfg.so.1\]' || fail "soname is not libtunecfg.so.1"

# A developer's first program, built the way the .pc file says, from wherever the prefix lies.
pcdir=$(dirname "$(find "$prefix" -name libtunecfg.pc)")
mkdir "$prefix/consumer"
cat > "$prefix/consumer/main.c" <<'C'
#include <stdio.h>
#include <tunecfg/conf.h>
int main(void) {
    char value[32];
    if (QIVOAudioConfSet("audio_enable_equalizer", "yes") != 0) return 1;
    return QIVOAudioConfGet("audio_enable_equalizer", value, sizeof value) > 0 && printf("%s\n", value) > 0 ? 0 : 1;
}
C
# Without -r: pkg-config writes the blanks of a folder's name as "\ ", which read undoes.
read -a flags <<<"$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$pcdir:$platform_libdir/pkgconfig" pkg-config --cflags --libs libtunecfg)"
"${cc[@]}" -Wall -Werror -o "$prefix/consumer/main" "$prefix/consumer/main.c" "${flags[@]}"
out=$(LD_LIBRARY_PATH="$(dirname "$lib"):$platform_libdir" "$prefix/consumer/main") ||
    fail "the pkg-config consumer failed"
[ "$out" = yes ] || fail "the consumer read '$out'"
echo "installed files are as shipped"
