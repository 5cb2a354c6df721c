/* audioctl.cpp - the audio daemon's control channel from a shell, in the manner of mpc.
 *
 *   audioctl --list                      the commands, their numbers and arguments
 *   audioctl [-v] OPCODE [ARG...]        one command: an integer ARG, or ten values for 38
 *   audioctl [-v] notify-airplay         opcode 16, as an apply sends it
 *   audioctl eq-default                  the default equalizer lookup's result and value
 *
 * Each command runs the product's own command operation; -v sends the same frame through
 * QIVOAudioCtrlSend instead and prints the daemon's reply (C escapes, trailing zero bytes
 * dropped). Exit status: 0 the daemon answered (eq-default: found), 1 it did not (not found),
 * 2 usage, 3 the lookup failed or what it printed could not be written. Failures are logged by
 * the channel as always. */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ctrl.h"
#include "tool_output.h"

namespace {

enum { kOk = 0, kFailed = 1, kUsage = 2, kLookupFailed = 3, kOutputFailed = 3 };

enum class Argument { None, Int, Floats };

struct Command {
    int opcode;
    const char *name;  // the operation in ctrl.h
    Argument argument;
    int (*none)(void);
    int (*with_int)(int);
    int (*with_floats)(const float *);
};

// One row for each command of ctrl.h's list.
#define ROW_NONE(opcode, name) {opcode, #name, Argument::None, name, nullptr, nullptr},
#define ROW_INT(opcode, name) {opcode, #name, Argument::Int, nullptr, name, nullptr},
#define ROW_FLOATS(opcode, name) {opcode, #name, Argument::Floats, nullptr, nullptr, name},
#define ROW(opcode, name, argument) ROW_##argument(opcode, name)
const Command kCommands[] = {QIVO_AUDIO_CTRL_COMMANDS(ROW)};
#undef ROW

const char kUsageText[] =
    "usage: audioctl --list | --help | --version\n"
    "       audioctl [-v] OPCODE [ARG...]\n"
    "       audioctl [-v] notify-airplay\n"
    "       audioctl eq-default\n"
    "Sends one command to the audio daemon on " QIVO_AUDIO_CTRL_SOCKET ".\n"
    "Exit status: 0 answered (eq-default: found), 1 not, 2 usage, 3 lookup failed or\n"
    "standard output not written.\n"
    "Loads libtunecfg.so.1 and the platform's utility library by their sonames, from the\n"
    "loader's folders (ld.so.conf; LD_LIBRARY_PATH for an install outside them).\n";

int Usage(const char *problem)
{
    if (problem)
        fprintf(stderr, "audioctl: %s\n", problem);
    fputs(kUsageText, stderr);
    return kUsage;
}

// The command whose opcode word spells in decimal digits, without sign, blanks or leading
// zeros, or null: "16" names command 16, and " 16", "+16" and "016" name none.
const Command *Find(const char *word)
{
    size_t len = strlen(word);
    if (len == 0 || len > 3 || strspn(word, "0123456789") != len || (word[0] == '0' && len > 1))
        return nullptr;
    int opcode = atoi(word);
    for (const Command &command : kCommands) {
        if (command.opcode == opcode)
            return &command;
    }
    return nullptr;
}

// An integer argument, spelled as an opcode is: decimal digits without blanks or leading zeros,
// after an optional minus sign ("-5", "0"; not " 5", "+5", "05", "-0", "0x10"), within int32_t.
bool ParseInt(const char *text, int *value)
{
    const char *digits = text + (*text == '-');
    size_t len = strlen(digits);
    if (len == 0 || strspn(digits, "0123456789") != len ||
        (digits[0] == '0' && (len > 1 || digits != text)))
        return false;
    long long parsed = 0;
    for (const char *p = digits; *p; p++) {
        parsed = parsed * 10 + (*p - '0');
        if (parsed > static_cast<long long>(INT32_MAX) + 1)
            return false;
    }
    if (digits != text)
        parsed = -parsed;
    if (parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    *value = static_cast<int>(parsed);
    return true;
}

// A value of the ten-value form: a finite decimal number ("-2", "1.5", ".5", "1e3"); no blanks,
// no hexadecimal, no "nan" or "inf", nothing out of a float's range.
bool ParseFloat(const char *text, float *value)
{
    const char *p = text + (*text == '-' || *text == '+');
    size_t digits = strspn(p, "0123456789");
    p += digits;
    if (*p == '.') {
        size_t fraction = strspn(p + 1, "0123456789");
        digits += fraction;
        p += 1 + fraction;
    }
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E') {
        p += 1 + (p[1] == '-' || p[1] == '+');
        size_t exponent = strspn(p, "0123456789");
        if (exponent == 0)
            return false;
        p += exponent;
    }
    if (*p != '\0')
        return false;
    errno = 0;
    *value = strtof(text, nullptr);
    return errno == 0 && isfinite(*value);
}

void PrintReply(const char *reply, size_t size)
{
    size_t len = size;
    while (len > 0 && reply[len - 1] == '\0')
        len--;
    printf("reply (%zu bytes): \"", len);
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(reply[i]);
        if (c == '"' || c == '\\')
            printf("\\%c", c);
        else if (c >= 0x20 && c < 0x7f)
            putchar(c);
        else
            printf("\\x%02x", c);
    }
    printf("\"\n");
}

int List()
{
    for (const Command &command : kCommands) {
        const char *argument = command.argument == Argument::Int      ? "INT"
                               : command.argument == Argument::Floats ? "V1 ... V10"
                                                                      : "";
        printf("%2d  %-32s %s%s\n", command.opcode, command.name, argument,
               command.opcode == 16 ? "(notify-airplay)" : "");
    }
    return kOk;
}

int EqualizerDefault()
{
    char value[1024];
    value[0] = '\0';
    int result = QIVOAudioCtrlDefaultEqualizerGet(value, sizeof value);
    if (result == 1) {
        printf("found: %s\n", value);
        return kOk;
    }
    if (result == 0) {
        printf("not found (equalizer off, no default profile, or in neither profile file)\n");
        return kFailed;
    }
    printf("failed (see the system log)\n");
    return kLookupFailed;
}

int Run(const Command &command, int argc, char **argv, bool verbose)
{
    QIVOAudioCtrlFrame frame;
    int value = 0;
    float values[QIVO_AUDIO_CTRL_FLOAT_COUNT];
    switch (command.argument) {
    case Argument::None:
        if (argc != 0)
            return Usage("this command takes no argument");
        QIVOAudioCtrlFrameNone(&frame, command.opcode);
        break;
    case Argument::Int:
        if (argc != 1 || !ParseInt(argv[0], &value))
            return Usage("this command takes one integer");
        QIVOAudioCtrlFrameInt(&frame, command.opcode, value);
        break;
    case Argument::Floats: {
        char problem[64];
        snprintf(problem, sizeof problem, "command %d takes %d values", command.opcode,
                 QIVO_AUDIO_CTRL_FLOAT_COUNT);
        if (argc != QIVO_AUDIO_CTRL_FLOAT_COUNT)
            return Usage(problem);
        for (int i = 0; i < argc; i++) {
            if (!ParseFloat(argv[i], &values[i]))
                return Usage(problem);
        }
        QIVOAudioCtrlFrameFloats(&frame, command.opcode, values);
        break;
    }
    }
    int result;
    errno = 0;
    if (verbose) {
        static char reply[QIVO_AUDIO_CTRL_REPLY_SIZE];
        printf("opcode %d, payload \"%s\"\n", command.opcode, frame.payload);
        result = QIVOAudioCtrlSend(&frame, reply, sizeof reply);
        if (result == 0)
            PrintReply(reply, sizeof reply);
    } else if (command.argument == Argument::None) {
        result = command.none();
    } else if (command.argument == Argument::Int) {
        result = command.with_int(value);
    } else {
        result = command.with_floats(values);
    }
    if (result != 0) {
        fprintf(stderr, "audioctl: the daemon did not answer command %d: %s\n", command.opcode,
                strerror(errno));
        return kFailed;
    }
    return kOk;
}

}  // namespace

namespace {

// The command the arguments name, run: its exit status.
int RunCommand(int argc, char **argv)
{
    int at = 1;
    bool verbose = false;
    if (at < argc && strcmp(argv[at], "-v") == 0) {
        verbose = true;
        at++;
    }
    if (at >= argc)
        return Usage(nullptr);
    const char *word = argv[at++];
    if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0) {
        fputs(kUsageText, stdout);
        return kOk;
    }
    if (strcmp(word, "--version") == 0) {
        printf("audioctl %s\n", TOOLS_VERSION);
        return kOk;
    }
    if (strcmp(word, "--list") == 0)
        return at == argc ? List() : Usage("--list takes no argument");
    if (strcmp(word, "eq-default") == 0)
        return at == argc ? EqualizerDefault() : Usage("eq-default takes no argument");
    const Command *command = strcmp(word, "notify-airplay") == 0 ? Find("16") : Find(word);
    if (command == nullptr) {
        fprintf(stderr, "audioctl: no command '%s' (see audioctl --list)\n", word);
        return kUsage;
    }
    return Run(*command, argc - at, argv + at, verbose);
}

}  // namespace

int main(int argc, char **argv)
{
    StartOutput();
    return FinishOutput("audioctl", RunCommand(argc, argv), kOutputFailed);
}
