// fuzz_equalizer.cpp - the default equalizer lookup on arbitrary profile files and names, on the
// real paths (run inside tests/harness/isolate). Checks: the result is 1, 0 or -1; the buffer is
// terminated within its size; on 1 the value has no white space at either end.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "conf.h"
#include "ctrl.h"
#include "fuzz_input.h"

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    int buffer_size = 1 + input.Byte() % 64;
    if (input.Byte() & 1)
        buffer_size = 1024;
    std::string name = input.Next();
    std::string system_file = input.Next();
    std::string user_file = input.Next();
    WriteWhole(QIVO_AUDIO_CONF_FILE,
               "audio_enable_equalizer=\"yes\"\naudio_default_equalizer=\"" + name + "\"\n");
    WriteWhole(QIVO_AUDIO_EQ_SYSTEM_FILE, system_file);
    WriteWhole(QIVO_AUDIO_EQ_USER_FILE, user_file);

    char buffer[1024 + 8];
    memset(buffer, 0x55, sizeof buffer);
    buffer[0] = '\0';
    int result = QIVOAudioCtrlDefaultEqualizerGet(buffer, buffer_size);
    FUZZ_CHECK(result == 1 || result == 0 || result == -1);
    FUZZ_CHECK(memchr(buffer, '\0', static_cast<size_t>(buffer_size)) != nullptr);
    for (size_t i = static_cast<size_t>(buffer_size); i < sizeof buffer; i++)
        FUZZ_CHECK(buffer[i] == 0x55);  // nothing written past the size
    if (result == 1) {
        size_t len = strlen(buffer);
        FUZZ_CHECK(len == 0 || (!IsSpace(buffer[0]) && !IsSpace(buffer[len - 1])));
    }
    return 0;
}
