#!/usr/bin/env bash
# apt_test.sh BUILD SDK ROOT_TAR: the Debian packages of the product (BUILD, an i386 build) and of
# the emulated platform (SDK, the emulated appliance installed as the SDK) as a Debian user meets
# them, in a fresh Debian 12 root (ROOT_TAR, made by mmdebstrap from Debian's packages, with the
# Debian packages they depend on): installed with apt and no force option, used (the tools, a
# pkg-config consumer, the screens and both endpoints through Debian's own lighttpd), upgraded to
# the same packages of a higher version, removed and purged, after which no file is left that
# was not there before. Runs inside tests/harness/isolate --net (no network: the root holds what apt
# needs); each step prints its time.
set -euo pipefail
build=$1 sdk=$2 tar=$3
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ ! -f "$tar" ]; then
    # ./run test makes the root before any test runs: there, its absence is a failure.
    [ -z "${DEBIAN_ROOT_REQUIRED:-}" ] || { echo "apt: no Debian 12 root at $tar"; exit 1; }
    echo "skipped: no Debian 12 root at $tar (./run test makes it with mmdebstrap)"
    exit 77
fi
scratch=$(mktemp -d)
root=$scratch/root
pids=()
cleanup() {
    [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    umount -R "$root/dev" 2>/dev/null || true
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "apt: $*"
    [ ! -s "$root/var/log/lighttpd/error.log" ] || { echo "lighttpd's error log:"; tail -n 20 "$root/var/log/lighttpd/error.log"; }
    exit 1
}
start=$SECONDS
said() { echo "apt: $1 ($((SECONDS - start)) s)"; start=$SECONDS; }
# A command in the root, with nothing of the caller's environment.
in_root=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8)
in_root() { chroot "$root" "${in_root[@]}" "$@"; }
# A program started in the root in the background, its PID (chroot and env exec it) in pids.
start_in_root() {  # LOG COMMAND...
    local log=$1
    shift
    chroot "$root" "${in_root[@]}" "$@" >"$log" 2>&1 &
    pids+=($!)
}
apt_in_root() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 "$@"; }

# ---- The packages: as built, and the same files again as release 2 (version 1.0.0-2); made with
# the root file system read-only but for the build folder, so that they write nowhere else (their
# folders are under /tmp, a file system of its own here).
read_only_root() { "$top/tests/install/read_only_root" "$build" "$@"; }
for release in "" 2; do
    folder=$scratch/packages${release:+-$release}
    read_only_root cpack -G DEB --config "$build/CPackConfig.cmake" -B "$folder" \
        ${release:+-D CPACK_DEBIAN_PACKAGE_RELEASE=$release} >"$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log"; fail "cpack failed"; }
    read_only_root "$top/appliance/packaging/debs.sh" "$sdk" "$folder" $release ||
        fail "the platform's packages failed"
done
names=(libtunecfg1 libtunecfg-dev sonavell-audio-cgi sonavell-audio-tools sonavell-appliance-platform
       sonavell-appliance-platform-dev)
said "the packages made, twice"

mkdir "$root"
tar -xf "$tar" -C "$root"
mount --bind /proc "$root/proc"
mount --rbind /dev "$root/dev"
# What the share lookup reads; the machine's own in the root, before anything is installed.
mkdir -p "$root/etc/samba"
printf '[Public]\n    path = /share/Public\n' >"$root/etc/samba/smb.conf"
mkdir "$root/pkgs"
cp "$scratch"/packages/*.deb "$root/pkgs/"
mkdir "$root/pkgs/2"
cp "$scratch"/packages-2/*.deb "$root/pkgs/2/"
# Every file of the root, but for the package managers' own records, caches, logs and run time.
files() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run -o -path ./pkgs \
        -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache -o -path ./var/log \) -prune \
        -o -print | sort)
}
files >"$scratch/before"
said "a fresh Debian 12 root"

# ---- Installed with apt, as a user would: it resolves every Depends, and needs no force.
in_root_paths() { local path; for path in "$@"; do echo "${path#"$root"}"; done; }
mapfile -t first < <(in_root_paths "$root"/pkgs/*.deb)
mapfile -t second < <(in_root_paths "$root"/pkgs/2/*.deb)
apt_in_root install "${first[@]}" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "apt could not install the packages"; }
for name in "${names[@]}"; do
    [ "$(in_root dpkg-query -W -f='${Status} ${Version}' "$name:i386")" = "install ok installed 1.0.0" ] ||
        fail "$name is not installed at 1.0.0"
done
said "apt installed the six packages"

# ---- Used: the tools, and a program built with pkg-config from the installed files.
[ "$(in_root tunecfg --version)" = "tunecfg 1.0.0" ] || fail "tunecfg --version"
[ "$(in_root audioctl --version)" = "audioctl 1.0.0" ] || fail "audioctl --version"
in_root tunecfg set audio_default_equalizer Jazz || fail "tunecfg set"
[ "$(in_root tunecfg get audio_default_equalizer)" = Jazz ] || fail "tunecfg get"
cat >"$scratch/consumer.c" <<'C'
#include <stdio.h>
#include <tunecfg/conf.h>
int main(void) {
    char value[32];
    return QIVOAudioConfGet("audio_default_equalizer", value, sizeof value) > 0 && printf("%s\n", value) > 0 ? 0 : 1;
}
C
libdir=$root/usr/lib/i386-linux-gnu
read -r -a flags <<<"$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_PATH= \
    PKG_CONFIG_LIBDIR="$libdir/pkgconfig:$root/usr/share/pkgconfig" pkg-config --cflags --libs libtunecfg)"
gcc -m32 -Wall -Werror -o "$root/tmp/consumer" "$scratch/consumer.c" "${flags[@]}" -Wl,-rpath-link,"$libdir" ||
    fail "the pkg-config consumer does not build"
[ "$(in_root /tmp/consumer)" = Jazz ] || fail "the pkg-config consumer did not read the value"
said "the tools and a pkg-config consumer work"

# ---- The screens and endpoints through Debian's lighttpd, as the README says, with the daemon
# stand-in started by hand as its unit would (no systemd runs here).
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$password" | in_root sonavell-appliance-password admin >/dev/null || fail "sonavell-appliance-password"
# The password file: root's and www-data's alone, however it was left, replaced whole; names
# htpasswd would take for options, or refuse without a word, are refused saying why.
passwords=$root/etc/sonavell-appliance/passwords
chmod 0644 "$passwords"
printf '%s\n' "$password" | in_root sonavell-appliance-password admin >/dev/null || fail "sonavell-appliance-password again"
[ "$(stat -c '%U:%G %a' "$passwords")" = "root:www-data 640" ] ||
    fail "the password file is $(stat -c '%U:%G %a' "$passwords"), not root:www-data 640"
# A second user's password is added beside the first, which stays as it was.
admins=$(grep '^admin:' "$passwords")
printf 'second-password\n' | in_root sonavell-appliance-password second >/dev/null || fail "a second user's password"
[ "$(grep '^admin:' "$passwords")" = "$admins" ] && grep -q '^second:' "$passwords" ||
    fail "a second user's password did not keep admin's: $(cut -d: -f1 "$passwords" | tr '\n' ' ')"
for user in -D -- "$(printf 'u%.0s' $(seq 300))"; do
    status=0
    message=$(printf 'x\n' | in_root sonavell-appliance-password "$user" 2>&1) || status=$?
    [ "$status" = 2 ] && [ -n "$message" ] || fail "the user name '${user:0:20}' gave status $status: $message"
done
in_root lighty-enable-mod sonavell-appliance >/dev/null || fail "lighty-enable-mod sonavell-appliance"
unit=$root/lib/systemd/system/sonavell-appliance-audiod.service
systemd-analyze verify --root="$root" --man=no --recursive-errors=no \
    /lib/systemd/system/sonavell-appliance-audiod.service /lib/systemd/system/sonavell-appliance-audiod.socket ||
    fail "systemd-analyze verify: the daemon stand-in's units"
in_root id sonavell-audiod >/dev/null || fail "the package made no user sonavell-audiod"
[ "$(in_root id -u sonavell-audiod)" -lt 1000 ] || fail "sonavell-audiod is not a system user"
[ "$(sed -n 's/^User=//p' "$unit")" = sonavell-audiod ] || fail "the unit's user is not sonavell-audiod"
grep -qx 'SocketUser=sonavell-audiod' "${unit%.service}.socket" && grep -qx 'SocketGroup=www-data' "${unit%.service}.socket" &&
    grep -qx 'SocketMode=0660' "${unit%.service}.socket" || fail "the socket unit is not sonavell-audiod's, www-data's 0660"
# Without systemd, root binds the socket and the stand-in becomes its user, as the README says.
: >"$root/tmp/qivoaudiod.sock"  # what another account might have left there
start_in_root "$scratch/audiod.log" "$(sed -n 's/^ExecStart=//p' "$unit")" --user sonavell-audiod --group www-data
start_in_root "$scratch/lighttpd.log" lighttpd -D -f /etc/lighttpd/lighttpd.conf
for _ in $(seq 1200); do  # until both listen; the bound only ends a hang
    [ -S "$root/tmp/qivoaudiod.sock" ] && (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null && break
    sleep 0.05
done
get() {  # CURL-ARGS... : prints "STATUS BODY"
    curl -s -o "$scratch/body" -w '%{http_code}' "$@" && echo " $(cat "$scratch/body")"
}
call() { get -u "admin:$password" -H 'X-Requested-With: fetch' "$@"; }
base=http://127.0.0.1
reply=$(get "$base/sonavell/")
[ "${reply%% *}" = 401 ] || fail "the screens answer without sign-in: ${reply:0:200}"
reply=$(get -u "admin:$password" "$base/sonavell/")
[ "${reply%% *}" = 200 ] && grep -q '<title>Sonavell' <<<"$reply" || fail "the screens: ${reply:0:200}"
reply=$(call --data 'action=apply&checked=%5B%22Kitchen%22%5D' "$base/cgi-bin/airplay_select_cgi")
[ "${reply%% *}" = 200 ] || fail "apply: $reply"
reply=$(call "$base/cgi-bin/airplay_select_cgi?action=load")
[ "${reply%% *}" = 200 ] && grep -q '"Kitchen"' <<<"$reply" || fail "load after apply: $reply"
grep -q 'opcode=16' "$scratch/audiod.log" || fail "the daemon stand-in heard no notification: $(cat "$scratch/audiod.log")"
reply=$(call "$base/cgi-bin/share_lookup_cgi?action=get_share_name&path=/share/Public/x")
[ "${reply%% *}" = 200 ] && grep -q 'Public' <<<"$reply" || fail "the share lookup: $reply"
# The front door, as the instance's, on the appliance's URLs alone: a path after a program's
# name, signed in or not, is refused and the program never served as a file; a foreign Host is
# refused, the machine's own name answered; the headers are on every reply, lighttpd's 401
# included; Debian's own page of this lighttpd is left as it was.
for url in /cgi-bin/airplay_select_cgi/x /cgi-bin/airplay_select_cgi/ /cgi-bin/share_lookup_cgi%2fx; do
    for who in "" "admin:$password"; do
        reply=$(get ${who:+-u "$who"} "$base$url")
        [ "${reply%% *}" = 404 ] && ! grep -q ELF "$scratch/body" || fail "$url${who:+ signed in}: ${reply:0:80}"
    done
done
reply=$(get -H 'Host: rebound.example' "$base/sonavell/")
[ "${reply%% *}" = 403 ] || fail "a foreign Host: ${reply:0:200}"
reply=$(get -H "Host: $(in_root hostname)" "$base/sonavell/")
[ "${reply%% *}" = 401 ] || fail "the machine's own name: ${reply:0:200}"
curl -s -o /dev/null -D "$scratch/head" "$base/sonavell/"
grep -q '^HTTP/1.1 401' "$scratch/head" && grep -qi '^X-Frame-Options: DENY' "$scratch/head" &&
    grep -qi '^Content-Security-Policy: ' "$scratch/head" || fail "lighttpd's 401 without the headers: $(cat "$scratch/head")"
curl -s -o /dev/null -D "$scratch/head" -H 'Host: other.example' "$base/index.lighttpd.html"
grep -q '^HTTP/1.1 200' "$scratch/head" && ! grep -qi '^X-Frame-Options' "$scratch/head" ||
    fail "Debian's own page was changed: $(cat "$scratch/head")"
# Last, since it locks the client out for 30 s: five failed sign-ins, then the right password
# is refused too.
for _ in 1 2 3 4 5; do
    reply=$(get -u admin:guess "$base/sonavell/")
    [ "${reply%% *}" = 401 ] || fail "a wrong password: ${reply:0:100}"
done
curl -s -o /dev/null -D "$scratch/head" -u "admin:$password" "$base/sonavell/"
grep -q '^HTTP/1.1 429' "$scratch/head" && grep -qi '^Retry-After: ' "$scratch/head" ||
    fail "five failed sign-ins were not slowed: $(cat "$scratch/head")"
kill "${pids[@]}"
wait "${pids[@]}" 2>/dev/null || true
pids=()
said "lighttpd served the screens and both endpoints answered, signed in, behind the front door"

# ---- Upgraded to release 2: what the user stored and set stays.
apt_in_root install "${second[@]}" >"$scratch/upgrade.log" 2>&1 || { cat "$scratch/upgrade.log"; fail "apt could not upgrade"; }
for name in "${names[@]}"; do
    [ "$(in_root dpkg-query -W -f='${Version}' "$name:i386")" = 1.0.0-2 ] || fail "$name was not upgraded"
done
[ "$(in_root tunecfg get audio_default_equalizer)" = Jazz ] || fail "the setting did not survive the upgrade"
grep -q Kitchen "$root/var/packages/Sonavell/etc/multi_airplay.json" || fail "the selection did not survive the upgrade"
[ -s "$root/etc/sonavell-appliance/passwords" ] || fail "the password did not survive the upgrade"
[ -L "$root/etc/lighttpd/conf-enabled/50-sonavell-appliance.conf" ] || fail "the upgrade disabled the screens"
said "apt upgraded them to 1.0.0-2"

# ---- Removed, then purged: nothing of them is left.
apt_in_root remove "${names[@]/%/:i386}" >"$scratch/remove.log" 2>&1 || { cat "$scratch/remove.log"; fail "apt could not remove"; }
[ ! -e "$root/etc/lighttpd/conf-enabled/50-sonavell-appliance.conf" ] || fail "removed, the screens are still enabled"
[ -f "$root/etc/lighttpd/conf-available/50-sonavell-appliance.conf" ] || fail "removal took a configuration file"
# Those with configuration files are still known to dpkg, until purged.
mapfile -t configured < <(in_root dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' |
    sed -n 's/^rc *\(\(libtunecfg\|sonavell-\).*\)$/\1/p')
[ ${#configured[@]} -gt 0 ] || fail "removed, no package kept its configuration files"
# A file the packages did not make, beside the settings they did: purge leaves it, saying so;
# another vendor's folder beside Sonavell's is left without a word (it is not ours to report).
echo "before the purge" >"$root/var/packages/Sonavell/etc/notes.txt"
mkdir "$root/var/packages/OtherVendor"
apt_in_root purge "${configured[@]}" >"$scratch/purge.log" 2>&1 || { cat "$scratch/purge.log"; fail "apt could not purge"; }
[ "$(cat "$root/var/packages/Sonavell/etc/notes.txt")" = "before the purge" ] || fail "purge took a file it did not make"
[ ! -e "$root/var/packages/Sonavell/etc/multi_airplay.json" ] || fail "purge left the stored selection"
grep -q 'left /var/packages/Sonavell/etc, which holds what the packages did not make: notes.txt' "$scratch/purge.log" ||
    { cat "$scratch/purge.log"; fail "purge did not say what it left"; }
grep -q 'left /var/packages,' "$scratch/purge.log" && { cat "$scratch/purge.log"; fail "purge reported another vendor's folder"; }
[ -d "$root/var/packages/OtherVendor" ] || fail "purge took another vendor's folder"
rmdir "$root/var/packages/OtherVendor"
rm "$root/var/packages/Sonavell/etc/notes.txt"
rmdir "$root/var/packages/Sonavell/etc" "$root/var/packages/Sonavell" "$root/var/packages"
left=$(in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 2>/dev/null | grep -E ' (libtunecfg|sonavell-)' || true)
[ -z "$left" ] || fail "dpkg still knows: $left"
# The daemon's system user stays, as Debian keeps a package's system users (files it owned may
# be left anywhere), and with it the backups of the user database that adduser made.
in_root id sonavell-audiod >/dev/null || fail "purge took the daemon's system user"
files | grep -v -x -e ./etc/shadow- -e ./etc/gshadow- >"$scratch/after"
if ! diff "$scratch/before" "$scratch/after" >"$scratch/left"; then
    cat "$scratch/left"; fail "purged, files are left or gone (above: < gone, > left)"
fi
said "apt removed and purged them; the root's files are as before"
