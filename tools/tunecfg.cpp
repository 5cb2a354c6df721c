/* tunecfg.cpp - the audio settings from a shell, in the manner of git config, over libtunecfg.
 *
 *   tunecfg get KEY                          print KEY's value from the settings file
 *   tunecfg set KEY VALUE                    store KEY="VALUE" in the settings file
 *   tunecfg check KEY VALUE [--ignore-case]  compare KEY's value with VALUE
 *   tunecfg check-default KEY VALUE [--ignore-case]   the same against the defaults file
 *
 * Exit status: 0 found, stored or equal; 1 absent or different; 2 usage; 3 failure (a file that
 * cannot be read or written, a key or value the library refuses). Messages go to standard error. */
#include <stdio.h>
#include <string.h>

#include "conf.h"

namespace {

enum { kFound = 0, kAbsent = 1, kUsage = 2, kFailure = 3 };

const char kUsageText[] =
    "usage: tunecfg get KEY\n"
    "       tunecfg set KEY VALUE\n"
    "       tunecfg check KEY VALUE [--ignore-case]\n"
    "       tunecfg check-default KEY VALUE [--ignore-case]\n"
    "Reads, writes and checks keys of " QIVO_AUDIO_CONF_FILE "\n"
    "(check-default: of " QIVO_AUDIO_DEFAULT_CONF_FILE ").\n"
    "Exit status: 0 found/stored/equal, 1 absent/different, 2 usage, 3 failure.\n";

int Usage(const char *problem)
{
    if (problem)
        fprintf(stderr, "tunecfg: %s\n", problem);
    fputs(kUsageText, stderr);
    return kUsage;
}

int Get(const char *key)
{
    char value[8192];
    int result = QIVOAudioConfGet(key, value, sizeof value);
    if (result > 0) {
        printf("%s\n", value);
        return kFound;
    }
    if (result == 0) {
        fprintf(stderr, "tunecfg: %s is not set\n", key);
        return kAbsent;
    }
    fprintf(stderr, "tunecfg: cannot read %s\n", QIVO_AUDIO_CONF_FILE);
    return kFailure;
}

int Set(const char *key, const char *value)
{
    if (QIVOAudioConfSet(key, value) == 0)
        return kFound;
    fprintf(stderr, "tunecfg: cannot store %s (refused, or %s cannot be written)\n", key,
            QIVO_AUDIO_CONF_FILE);
    return kFailure;
}

int Check(bool defaults, const char *key, const char *value, bool ignore_case)
{
    int mode = ignore_case ? 1 : 0;
    int result = defaults ? QIVOAudioDefaultConfCheck(key, value, mode)
                          : QIVOAudioConfCheck(key, value, mode);
    if (result == 1)
        return kFound;
    if (result == 0) {
        fprintf(stderr, "tunecfg: %s differs or is not set\n", key);
        return kAbsent;
    }
    fprintf(stderr, "tunecfg: cannot read %s\n",
            defaults ? QIVO_AUDIO_DEFAULT_CONF_FILE : QIVO_AUDIO_CONF_FILE);
    return kFailure;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsageText, stdout);
        return 0;
    }
    if (argc < 2)
        return Usage(nullptr);
    const char *command = argv[1];
    if (strcmp(command, "get") == 0)
        return argc == 3 ? Get(argv[2]) : Usage("get takes one KEY");
    if (strcmp(command, "set") == 0)
        return argc == 4 ? Set(argv[2], argv[3]) : Usage("set takes KEY and VALUE");
    bool defaults = strcmp(command, "check-default") == 0;
    if (defaults || strcmp(command, "check") == 0) {
        bool ignore_case = argc == 5 && strcmp(argv[4], "--ignore-case") == 0;
        if (argc != 4 && !ignore_case)
            return Usage("check takes KEY, VALUE and perhaps --ignore-case");
        return Check(defaults, argv[2], argv[3], ignore_case);
    }
    fprintf(stderr, "tunecfg: unknown command '%s'\n", command);
    return Usage(nullptr);
}
