#!/usr/bin/env bash
# tools_test.sh RUN: the tools as an engineer runs them on the virtual appliance, as root in its
# shell: tunecfg sets and gets a setting in the settings file the endpoints read, audioctl
# notifies the daemon stand-in, which the guest's log shows.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../testkit/test_lib.sh
source "$top/testkit/test_lib.sh"
# shellcheck source=guest_lib.sh
source "$top/tests/guest/guest_lib.sh"

expect "tunecfg is the packaged one" "tunecfg 1.0.0" "$(in_guest 'tunecfg --version')"
expect "tunecfg set stores a setting" "status 0" "$(in_guest 'tunecfg set audio_default_equalizer Jazz; echo status $?')"
expect "tunecfg get reads it back" Jazz "$(in_guest 'tunecfg get audio_default_equalizer')"
expect "the setting is in the settings file" 'audio_default_equalizer="Jazz"' \
    "$(in_guest 'grep audio_default_equalizer /var/packages/Sonavell/etc/audio.conf')"
check "tunecfg get of a key never set says so" 1 in_guest 'tunecfg get no_such_key'
mark=$(log_mark)
check "audioctl notify-airplay reaches the daemon" 0 in_guest 'audioctl notify-airplay'
out=$(logged_since "$mark")
says "the daemon stand-in heard command 16 in the guest's log" 'audiod: opcode=16 payload=""'
check "audioctl without the daemon fails" 1 in_guest \
    'appliance-service stop audiod >/dev/null; audioctl notify-airplay; status=$?; appliance-service start audiod >/dev/null; exit $status'
says "and says why" "audioctl"
check "audioctl works again once the daemon is back" 0 in_guest 'audioctl notify-airplay'
finish
