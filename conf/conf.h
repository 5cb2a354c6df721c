/* conf.h - libtunecfg: keys of the audio settings file and the audio defaults file.
 *
 *     #include <tunecfg/conf.h>        cc ... $(pkg-config --cflags --libs libtunecfg)
 *
 * The settings file QIVO_AUDIO_CONF_FILE holds settings that change at run time; the defaults
 * file QIVO_AUDIO_DEFAULT_CONF_FILE holds those installed with the package and is only ever
 * checked. The library keeps no state, allocates nothing of its own and is safe to call from
 * several threads and processes at once.
 *
 * What the library does, and what it leaves to the platform. Each function checks its arguments
 * (below), then makes one call of the platform's utility library (vkit.h) on its fixed file and
 * returns that call's result unchanged, whatever it is:
 *   QIVOAudioConfGet(key, value, size)        QVKITFileGetKeyValue(QIVO_AUDIO_CONF_FILE, key,
 *                                             value, size, 0)
 *   QIVOAudioConfSet(key, value)              QVKITFileSetKeyValue(QIVO_AUDIO_CONF_FILE, key,
 *                                             value, "%s=\"%s\"\n"): the line KEY="VALUE"
 *   QIVOAudioConfCheck(key, value, mode)      QVKITFileCheckKeyValue(QIVO_AUDIO_CONF_FILE, key,
 *                                             value, mode)
 *   QIVOAudioDefaultConfCheck(key, value, mode)  the same on QIVO_AUDIO_DEFAULT_CONF_FILE
 * One check comes before the call: QIVOAudioConfSet refuses a settings file that is a symbolic
 * link of a user other than root and the caller (-1, errno EACCES, no library call, nothing
 * logged). The settings folder belongs to the web server's user, who could otherwise point the
 * file at any file of the machine for a set run as root to rewrite, and a platform's writer may
 * follow links. The emulated appliance's writer holds the same rule again where it opens the
 * file, so that a link put there after this check fails the set too (vkit.h).
 *
 * The files' format, which keys and values they hold, locking, atomic replacement and bounds are
 * the utility library's rules: its manual states them (on the emulated appliance, that of its
 * stand-in, appliance/vkit/vkit.h). As the appliance's utility library keeps them: one setting a
 * line, a valid key is not empty, does not start with '#' and holds no '=', white space or
 * control character, and a value holds no control character; a set replaces the key's first
 * line or appends one, keeping every other byte, atomically and under a lock.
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
 * an invalid key, a value with a control character, a settings file that is another user's link
 * (above), or a failed write (the file then as it was). */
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
