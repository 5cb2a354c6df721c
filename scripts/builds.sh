# builds.sh - the builds: each step a line with its time, the build tools' output in
# build/NAME.build.log. Sourced by ./run; $top is the checkout.

# How many jobs every build and ctest runs: JOBS, or every core.
jobs=${JOBS:-$(nproc)}
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "run: JOBS must be a positive number, not '$jobs'" >&2; exit 2; }

# Each build is two: the emulated appliance (appliance/, its own project), installed into
# build/sdk/NAME as the platform's SDK, then the product, built against that SDK alone.
sdk_of() { echo "$top/build/sdk/$1"; }

# Runs one step of a build, its output appended to LOG; prints a line with the step's time, or
# the log's end when the step fails.
step() {  # LOG TITLE COMMAND...
    local log=$1 title=$2 start=$SECONDS
    shift 2
    if "$@" >>"$log" 2>&1; then
        printf '   %-44s %4d s\n' "$title" $((SECONDS - start))
    else
        printf '   %-44s FAILED (see %s)\n' "$title" "$log"
        tail -n 40 "$log"
        return 1
    fi
}

configure_and_build() {  # NAME CMAKE-ARGS...
    local name=$1
    shift
    local sdk log="build/$name.build.log"
    sdk=$(sdk_of "$name")
    : >"$log"
    step "$log" "$name: configure the emulated appliance" \
        cmake -S appliance -B "build/appliance/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_INSTALL_PREFIX="$sdk" "$@" &&
    step "$log" "$name: build the emulated appliance" cmake --build "build/appliance/$name" -j "$jobs" &&
    # Laid anew each time, so that no header or library of an earlier build stays in it.
    step "$log" "$name: install it as the platform's SDK" \
        bash -c 'rm -rf "$1" && cmake --install "$2"' - "$sdk" "build/appliance/$name" &&
    step "$log" "$name: configure the product" \
        cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        -DPLATFORM_PREFIX="$sdk" "$@" &&
    step "$log" "$name: build the product" cmake --build "build/$name" -j "$jobs"
}

# The product as packaged: its control channel believes, besides root, the daemon's user of the
# platform's packages, the system user sonavell-audiod that the platform package makes (its
# number differs from machine to machine: the client looks the name up).
build_i386() { configure_and_build i386 -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i386.cmake" -DCTRL_DAEMON_USER=sonavell-audiod; }
build_asan() { configure_and_build asan -DSANITIZE=ON; }
# The i386 product and the emulated appliance with Debian's clang, as a porter's SDK may bring a
# compiler of its own: both must build warning-free with it, and the contract tests pass.
build_clang() { CC=clang CXX=clang++ configure_and_build clang -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i386.cmake"; }
build_fuzz() { CC=clang CXX=clang++ configure_and_build fuzz -DFUZZ=ON; }
