# packages.sh - what the builds and tests need from Debian and the npm registry, installed when
# missing. Sourced by ./run; $top is the checkout.

# Debian packages the builds and tests need; ":i386" ones are for the 32-bit product.
packages=(cmake make g++ g++-multilib pkg-config libjsoncpp-dev libjsoncpp-dev:i386
          libgtest-dev libgtest-dev:i386 util-linux mount iproute2 locales lighttpd lighttpd-modules-lua apache2-utils curl
          clang libclang-rt-14-dev valgrind libc6-dbg:i386 samba-common-bin
          chromium firefox-esr webkit2gtk-driver xvfb python3-selenium procps busybox clang-format clang-tidy
          dpkg-dev lintian groff-base man-db mmdebstrap systemd qemu-system-x86 cpio e2fsprogs)

missing_packages() {
    local p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
            printf '%s\n' "$p"
    done
}

ensure_packages() {
    local missing
    mapfile -t missing < <(missing_packages)
    [ ${#missing[@]} -eq 0 ] && return 0
    local line="dpkg --add-architecture i386 && apt-get update && apt-get install -y ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "run: missing Debian packages; as root, run:" >&2
        echo "  $line" >&2
        exit 1
    fi
    echo "run: installing ${missing[*]}"
    dpkg --add-architecture i386
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

# npm from Debian where the machine has none of its own: for the browser tests' npm packages.
command -v npm >/dev/null 2>&1 || packages+=(npm)

# The browser tests' npm packages: axe-core (their accessibility audit) and puppeteer-core (what
# drives Chromium and Firefox) from the npm registry, at the versions and integrity hashes that
# tests/browser/package-lock.json pins, into build/browser-deps. No browser is downloaded.
ensure_browser_deps() {
    local dir=build/browser-deps
    if [ -f "$dir/node_modules/axe-core/axe.min.js" ] &&
        cmp -s tests/browser/package-lock.json "$dir/package-lock.json"; then
        return 0
    fi
    mkdir -p "$dir"
    cp tests/browser/package.json tests/browser/package-lock.json "$dir/"
    step build/browser-deps.log "the browser tests' npm packages (npm ci)" \
        env PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$dir" --no-audit --no-fund --ignore-scripts
}

# The Debian 12 root in which the packages are installed, upgraded and purged
# (tests/install/apt_test.sh): made once by mmdebstrap from Debian's packages with the machine's
# own apt sources, into build/debian-root/bookworm.tar, and made again only when this list or
# those sources change. It holds what the packages depend on, so that apt needs no network there.
debian_root_packages=(lighttpd lighttpd-modules-lua apache2-utils libjsoncpp-dev:i386 libstdc++6:i386)

# The machine's apt source files that hold something, one a line: what mmdebstrap is given, and
# what the roots made with it are keyed on.
apt_sources() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -s "$file" ] && printf '%s\n' "$file"
    done
}

ensure_debian_root() {
    local dir=build/debian-root sources=()
    mapfile -t sources < <(apt_sources)
    [ ${#sources[@]} -gt 0 ] || { echo "run: no apt sources on this machine for the Debian root" >&2; return 1; }
    local key
    key=$(printf '%s\n' "${debian_root_packages[@]}" | cat - "${sources[@]}" | sha256sum | cut -d' ' -f1)
    [ -f "$dir/bookworm.tar" ] && [ "$(cat "$dir/bookworm.key" 2>/dev/null)" = "$key" ] && return 0
    mkdir -p "$dir"
    rm -f "$dir/bookworm.tar" "$dir/bookworm.key"
    local include
    include=$(IFS=,; echo "${debian_root_packages[*]}")
    step build/debian-root.log "a Debian 12 root for the install test (mmdebstrap)" \
        mmdebstrap --variant=apt --format=tar --architectures=amd64,i386 --include="$include" bookworm \
        "$dir/bookworm.tar.part" "${sources[@]}" &&
        mv "$dir/bookworm.tar.part" "$dir/bookworm.tar" && echo "$key" >"$dir/bookworm.key"
}
