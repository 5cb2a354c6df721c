#!/usr/bin/env bash
# runtime_floors.sh BUILD SDK_LIBDIR: what each shipped file of BUILD (an i386 build) needs of the
# machine it runs on, read from the files themselves: the libraries it names (readelf -d NEEDED;
# the platform's, those SDK_LIBDIR holds, as one word) and, of each versioned interface of the C
# library, the C++ runtime and libgcc, the highest version a symbol it takes is of (objdump -T).
# One line a file; the README's block "runtime floors" must read the same.
set -euo pipefail
build=$1 sdk_lib=$2
for file in web/airplay_select_cgi web/share_lookup_cgi conf/libtunecfg.so.1; do
    needed=() platform=""
    while read -r lib; do
        if [ -e "$sdk_lib/$lib" ]; then platform=" + the platform's"; else needed+=("$lib"); fi
    done < <(readelf -d "$build/$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    floors=$(objdump -T "$build/$file" | grep -oE '\((GLIBC|GLIBCXX|CXXABI|GCC)_[0-9.]+\)' | tr -d '()' |
             sort -u | sort -t_ -k1,1 -k2,2V | awk -F_ '{ top[$1] = $0 } END { for (n in top) print top[n] }' |
             sort | tr '\n' ' ')
    printf '%s: %s%s; %s\n' "$(basename "$file")" "${needed[*]}" "$platform" "${floors% }"
done
