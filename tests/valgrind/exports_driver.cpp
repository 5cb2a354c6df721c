// exports_driver.cpp - calls every export of libtunecfg and the equalizer lookup once each way,
// for memcheck.
#include <stdio.h>

#include "conf.h"
#include "ctrl.h"

// Runs the configuration and equalizer calls on one shared 64-byte buffer and prints every return
// code, then the buffer. It exits 0 whatever the calls return.
int main()
{
    char value[64];
    // A braced list is evaluated left to right, so the sets run before the gets, and the equalizer
    // lookup is the last call handed the buffer.
    int results[] = {
        QIVOAudioConfSet("audio_enable_equalizer", "yes"),
        QIVOAudioConfSet("audio_default_equalizer", "Rock"),
        QIVOAudioConfSet("bad key", "v"),
        QIVOAudioConfSet(nullptr, "v"),
        QIVOAudioConfGet("audio_default_equalizer", value, sizeof value),
        QIVOAudioConfGet("audio_absent", value, sizeof value),
        QIVOAudioConfGet("audio_default_equalizer", value, 0),
        QIVOAudioConfCheck("audio_enable_equalizer", "yes", 0),
        QIVOAudioConfCheck(nullptr, "yes", 0),
        QIVOAudioDefaultConfCheck("audio_key", "v", 1),
        QIVOAudioDefaultConfCheck("audio_key", nullptr, 1),
        QIVOAudioCtrlDefaultEqualizerGet(value, sizeof value),
    };
    for (int result : results)
        printf("%d ", result);
    printf("[%s]\n", value);
    return 0;
}
