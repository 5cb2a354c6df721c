/* tunecfg.cpp - the audio settings from a shell, in the manner of git config, over libtunecfg.
 *
 *   tunecfg get KEY                          print KEY's value from the settings file
 *   tunecfg set KEY VALUE                    store KEY="VALUE" in the settings file
 *   tunecfg check KEY VALUE [--ignore-case]  compare KEY's value with VALUE
 *   tunecfg check-default KEY VALUE [--ignore-case]   the same against the defaults file
 *
 * Exit status: 0 found, stored or equal; 1 absent or different; 2 usage (a key or value that the
 * settings files cannot hold among it); 3 failure (a file that cannot be read or written, a
 * value too long to print whole, standard output that cannot be written). Messages go to
 * standard error and quote the key. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conf.h"
#include "tool_output.h"

namespace {

enum { kFound = 0, kAbsent = 1, kUsage = 2, kFailure = 3 };

const char kUsageText[] =
    "usage: tunecfg get KEY\n"
    "       tunecfg --help | --version\n"
    "       tunecfg set KEY VALUE\n"
    "       tunecfg check KEY VALUE [--ignore-case]\n"
    "       tunecfg check-default KEY VALUE [--ignore-case]\n"
    "Reads, writes and checks keys of " QIVO_AUDIO_CONF_FILE "\n"
    "(check-default: of " QIVO_AUDIO_DEFAULT_CONF_FILE ").\n"
    "A key is not empty, does not start with '#' and holds no '=', white space or control\n"
    "character; a value holds no control character.\n"
    "Exit status: 0 found/stored/equal, 1 absent/different, 2 usage (a refused key or value\n"
    "among it), 3 failure (standard output that cannot be written among it).\n"
    "Loads libtunecfg.so.1 and the platform's utility library by their sonames, from the\n"
    "loader's folders (ld.so.conf; LD_LIBRARY_PATH for an install outside them).\n";

// The longest value get prints: its buffer grows up to this bound, so that a value is printed
// whole or not at all.
constexpr size_t kMaxValue = 1 << 20;

int Usage(const char *problem)
{
    if (problem)
        fprintf(stderr, "tunecfg: %s\n", problem);
    fputs(kUsageText, stderr);
    return kUsage;
}

// The text of errno as a failed call of the library left it, or a plain word when it left none.
const char *Reason(int error)
{
    return error != 0 ? strerror(error) : "the settings library gave no reason";
}

// The rules of conf.h on keys and values, checked before the library is asked.
bool KeyIsValid(const char *key)
{
    if (*key == '\0' || *key == '#')
        return false;
    for (const char *p = key; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '=' || c == ' ' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool ValueIsValid(const char *value)
{
    for (const char *p = value; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

int RefusedKey(const char *key)
{
    fprintf(stderr,
            "tunecfg: refused key '%s': a key is not empty, does not start with '#' and "
            "holds no '=', white space or control character\n",
            key);
    return kUsage;
}

// Reads with a buffer that grows until the value fits with room to spare: a value that fills
// its buffer may have been cut.
int Get(const char *key)
{
    if (!KeyIsValid(key))
        return RefusedKey(key);
    for (size_t size = 8192; size <= kMaxValue; size *= 2) {
        char *value = static_cast<char *>(malloc(size));
        if (value == nullptr)
            break;
        errno = 0;
        int result = QIVOAudioConfGet(key, value, static_cast<int>(size));
        int error = errno;
        bool whole = result > 0 && strlen(value) < size - 1;
        if (whole)
            printf("%s\n", value);
        free(value);
        if (whole)
            return kFound;
        if (result == 0) {
            fprintf(stderr, "tunecfg: '%s' is not set\n", key);
            return kAbsent;
        }
        if (result < 0) {
            fprintf(stderr, "tunecfg: cannot read %s: %s\n", QIVO_AUDIO_CONF_FILE, Reason(error));
            return kFailure;
        }
    }
    fprintf(stderr, "tunecfg: the value of '%s' is longer than %zu bytes; not printed\n", key,
            kMaxValue - 2);
    return kFailure;
}

int Set(const char *key, const char *value)
{
    if (!KeyIsValid(key))
        return RefusedKey(key);
    if (!ValueIsValid(value)) {
        fprintf(stderr, "tunecfg: refused value for '%s': a value holds no control character\n",
                key);
        return kUsage;
    }
    errno = 0;
    if (QIVOAudioConfSet(key, value) == 0)
        return kFound;
    fprintf(stderr, "tunecfg: cannot write %s: %s (storing '%s')\n", QIVO_AUDIO_CONF_FILE,
            Reason(errno), key);
    return kFailure;
}

int Check(bool defaults, const char *key, const char *value, bool ignore_case)
{
    if (!KeyIsValid(key))
        return RefusedKey(key);
    int mode = ignore_case ? 1 : 0;
    errno = 0;
    int result = defaults ? QIVOAudioDefaultConfCheck(key, value, mode)
                          : QIVOAudioConfCheck(key, value, mode);
    int error = errno;
    if (result == 1)
        return kFound;
    if (result == 0) {
        fprintf(stderr, "tunecfg: '%s' differs or is not set\n", key);
        return kAbsent;
    }
    fprintf(stderr, "tunecfg: cannot read %s: %s\n",
            defaults ? QIVO_AUDIO_DEFAULT_CONF_FILE : QIVO_AUDIO_CONF_FILE, Reason(error));
    return kFailure;
}

}  // namespace

namespace {

// The command the arguments name, run: its exit status.
int RunCommand(int argc, char **argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsageText, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("tunecfg %s\n", TOOLS_VERSION);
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

}  // namespace

int main(int argc, char **argv)
{
    StartOutput();
    return FinishOutput("tunecfg", RunCommand(argc, argv), kFailure);
}
