/* conf.h - libtunecfg: keys of the audio settings file and the audio defaults file.
 *
 * The settings file QIVO_AUDIO_CONF_FILE holds settings that change at run time, one a line,
 * key="value"; the defaults file QIVO_AUDIO_DEFAULT_CONF_FILE holds those installed with the
 * package and is only ever checked. Every function checks its arguments, logs
 * "conf.cpp:LINE Parameter error." to syslog (LOG_ERR) when one is bad and then touches nothing;
 * otherwise it returns the utility library's result unchanged (see vkit.h for what the reader,
 * the writer and the check do). The library keeps no state. */
#ifndef CONF_H
#define CONF_H

#ifdef __cplusplus
extern "C" {
#endif

#define QIVO_AUDIO_CONF_FILE "/var/packages/Sonavell/etc/audio.conf"
#define QIVO_AUDIO_DEFAULT_CONF_FILE "/var/packages/Sonavell/target/etc/audio_default.conf"

/* Reads key's value from the settings file into value (size bytes). Returns a positive number
 * when found (value then holds at most size - 1 characters, terminated), 0 or less when not set
 * or unreadable; -1 for a null key or value or a size below 1. */
int QIVOAudioConfGet(const char *key, char *value, int size);

/* Stores key="value" in the settings file. Returns 0 when stored; -1 for a null key or value,
 * or when the writer refuses (a key with '=', white space or control characters, a value with
 * control characters) or fails. */
int QIVOAudioConfSet(const char *key, const char *value);

/* Compares key's value in the settings file with value; mode 0 exactly, other modes ignoring
 * letter case. Returns 1 when equal, 0 when not, absent or for a null key or value, -1 when the
 * file is unreadable. */
int QIVOAudioConfCheck(const char *key, const char *value, int mode);

/* The same check against the defaults file. */
int QIVOAudioDefaultConfCheck(const char *key, const char *value, int mode);

#ifdef __cplusplus
}
#endif

#endif
