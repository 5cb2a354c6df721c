# appliance.sh - the virtual appliance as ./run offers it: its image made from the packages and
# kept while they and its recipe are unchanged, booted with a state disk that lasts, until Ctrl-C
# or SIGTERM shuts it down. The machine itself is appliance/vm. Sourced by ./run; $top is the
# checkout.

# The image in build/vm, made by appliance/vm/image.sh from the packages, made first into
# build/i386/packages (their output in build/packages.log); the image is made again only when a
# package, the recipe or the machine's apt sources changed.
appliance_image=build/vm

ensure_appliance_image() {
    make_packages >build/packages.log || { cat build/packages.log; return 1; }
    local key sources=()
    mapfile -t sources < <(apt_sources)
    key=$(cat build/i386/packages/*.deb appliance/vm/image.sh appliance/vm/init appliance/vm/appliance-service \
          "${sources[@]}" | sha256sum | cut -d' ' -f1)
    if [ -s "$appliance_image/rootfs.cpio.gz" ] && [ "$(cat "$appliance_image/key" 2>/dev/null)" = "$key" ]; then
        echo "   the virtual appliance's image, unchanged      0 s"
        return 0
    fi
    rm -f "$appliance_image/key"
    echo "   the virtual appliance's image (log in build/vm.log):"
    appliance/vm/image.sh build/i386/packages "$appliance_image" 2>build/vm.log || { tail -n 40 build/vm.log; return 1; }
    echo "$key" >"$appliance_image/key"
}

appliance_usage() {
    echo "run appliance: $1 (usage: ./run appliance [--port N])" >&2
    exit 2
}

# Boots it on 127.0.0.1:PORT with the state disk build/vm/state.img (made empty on the first
# boot, then kept), says where it is and how to stop it, and waits: Ctrl-C or SIGTERM shuts it
# down cleanly. The guest's console is in build/vm/run/console.log.
run_appliance() {  # PORT
    local port=$1 run=$appliance_image/run disk=$appliance_image/state.img
    if [ -s "$run/qemu.pid" ] && kill -0 "$(cat "$run/qemu.pid")" 2>/dev/null; then
        echo "run appliance: it runs already (qemu $(cat "$run/qemu.pid")); stop it first" >&2
        exit 1
    fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo "run appliance: 127.0.0.1:$port is taken; choose another with --port N" >&2
        exit 1
    fi
    if [ ! -f "$disk" ]; then
        truncate -s 64M "$disk.new" && mkfs.ext4 -q -F "$disk.new" && mv "$disk.new" "$disk" || exit 1
    fi
    echo "run appliance: booting (QEMU's emulation: 20 to 60 s)"
    local start=$SECONDS
    appliance/vm/boot.sh "$appliance_image" "$disk" "$port" "$run" || exit 1
    local pid
    pid=$(cat "$run/qemu.pid")
    # shellcheck disable=SC2064  # the folder as it is now
    trap "echo; echo 'run appliance: shutting down'; appliance/vm/halt.sh '$run' && echo 'run appliance: the appliance powered off'; exit" INT TERM
    cat <<TEXT

The virtual appliance is up, in $((SECONDS - start)) s: $(grep -a '^appliance: ready' "$run/console.log" | tail -n 1 | tr -d '\r' | sed 's/^appliance: ready: //')
  screens     http://127.0.0.1:$port/sonavell/   user admin, the password in $appliance_image/password (mode 0600)
  endpoints   http://127.0.0.1:$port/cgi-bin/airplay_select_cgi, .../share_lookup_cgi
  inside      appliance/vm/guest $run 'COMMAND'   (as root, e.g. 'tunecfg get audio_default_equalizer')
  console     $run/console.log
  state       $disk, kept from one boot to the next
Ctrl-C (or SIGTERM to $$) shuts it down cleanly.
TEXT
    # Until qemu ends; the wait is on a child, so that a signal is taken at once.
    tail --pid="$pid" -f /dev/null &
    wait $! || true
    echo "run appliance: the appliance powered off"
}
