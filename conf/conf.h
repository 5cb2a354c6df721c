/* conf.h - libtunecfg: keys of the audio settings file and the audio defaults file.
 *
 *     #include <tunecfg/conf.h>        cc ... $(pkg-config --cflags --libs libtunecfg)
 *
 * The settings file QIVO_AUDIO_CONF_FILE holds settings that change at run time; the defaults
 * file QIVO_AUDIO_DEFAULT_CONF_FILE holds those installed with the package and is only ever
 * checked. The library keeps no state, allocates nothing of its own and is safe to call from
 * several threads and processes at once.
 *
 * The files. Text, one setting a line, KEY="VALUE" as a set writes it (KEY=VALUE is read too).
 * Blank lines and lines whose first non-blank character is '#' are comments. On reading, blanks
 * at the start of a line, around the '=' and at its end are ignored, then one pair of double
 * quotes around the whole value is removed; inner quotes stay, so every value that a set stores
 * reads back unchanged. The first line of a key counts. Keys are compared exactly, byte for byte;
 * a valid key is not empty, does not start with '#' and holds no '=', white space or control
 * character, and a key that is not valid is never found. A value holds no control character.
 * Only regular files are read (a FIFO or a device in their place fails at once, without waiting).
 * A line longer than 64 KiB is no setting: reads pass over it, sets of other keys keep it, and a
 * set whose line would be that long is refused. A file larger than 16 MiB cannot be read.
 *
 * Writing. A set replaces the key's first line where it stands, or appends the line, and keeps
 * every other byte and the file's mode; a missing file is created (0644). The file is replaced
 * atomically, under an exclusive lock on FILE.lock, through FILE.tmp: readers see the old file
 * or the new one, never a part, and writers killed at any point leave at most one FILE.tmp. A
 * settings file that is a symbolic link stays one: the file it leads to is replaced.
 *
 * Errors. Every function checks its arguments and, for a bad one, logs
 * "conf.cpp:LINE Parameter error." to syslog (LOG_ERR) and touches nothing. Failures of the
 * files themselves are not logged; they reach the caller through the result. */
#ifndef CONF_H
#define CONF_H

#ifdef __cplusplus
extern "C" {
#endif

#define QIVO_AUDIO_CONF_FILE "/var/packages/Sonavell/etc/audio.conf"
#define QIVO_AUDIO_DEFAULT_CONF_FILE "/var/packages/Sonavell/target/etc/audio_default.conf"

/* Reads key's value from the settings file into value (size bytes). Returns 1 when found (value
 * then holds at most size - 1 characters, terminated; a longer value is cut), 0 when the key or
 * the file is absent, -1 when the file is unreadable, and -1 for a null key or buffer or a size
 * below 1. value is written only when the result is 1. */
int QIVOAudioConfGet(const char *key, char *value, int size);

/* Stores key="value" in the settings file. Returns 0 when stored; -1 for a null key or value,
 * an invalid key, a value with a control character, or a failed write (the file then as it was). */
int QIVOAudioConfSet(const char *key, const char *value);

/* Compares key's value in the settings file with value; mode 0 exactly, other modes ignoring
 * ASCII letter case. Returns 1 when equal, 0 when not, absent or for a null key or value, -1 when
 * the file is unreadable. */
int QIVOAudioConfCheck(const char *key, const char *value, int mode);

/* The same check against the defaults file. */
int QIVOAudioDefaultConfCheck(const char *key, const char *value, int mode);

#ifdef __cplusplus
}
#endif

#endif
