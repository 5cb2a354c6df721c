// vkit_lengths.cpp - a utility library double for the tools, preloaded into them (LD_PRELOAD):
// it defines QVKITFileGetKeyValue in the utility library's version node, so that libtunecfg's
// get reaches it in place of the platform's. Its answers depend on the key alone, so that a test
// needs no script and no settings file: "len_N" is a value of N bytes 'v' (cut to the buffer as
// vkit.h says), "unreadable" fails with EIO, any other key is absent. The platform's reader
// cannot hold a value above 64 KiB; this one lets the tools be tried up to their own bound.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "vkit.h"

int QVKITFileGetKeyValue(const char *, const char *key, char *value, int size, int)
{
    if (strcmp(key, "unreadable") == 0) {
        errno = EIO;
        return -1;
    }
    if (strncmp(key, "len_", 4) != 0 || size < 1)
        return 0;
    size_t len = strtoul(key + 4, nullptr, 10);
    size_t kept = len < static_cast<size_t>(size) - 1 ? len : static_cast<size_t>(size) - 1;
    memset(value, 'v', kept);
    value[kept] = '\0';
    return 1;
}
