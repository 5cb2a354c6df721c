/* vkit_file.h - the utility library's file writer and reader as the other stand-ins use them
 * (the selection store replaces its file as a set does). Private to the emulated platform: not
 * installed, not exported; the services that use it are built with its objects. The file rules
 * are vkit.h's. */
#ifndef VKIT_FILE_H
#define VKIT_FILE_H

#include <stddef.h>

#include "vkit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the file at path with len bytes of data the way the writer above replaces it (under
 * the same lock, through the same temporary file, links followed as a set follows them, mode and
 * owner kept, 0644 for a new file), so that readers see the old content or the new one. Returns
 * 0, or -1 with the file untouched. */
int QVKITFileReplace(const char *path, const char *data, size_t len);

/* The reader on text in memory: finds key in text (len bytes) by the file rules above. Returns
 * 1 and sets *value_at and *value_len to the value within text when found, 0 when not. */
int QVKITKeyValueFind(const char *text, size_t len, const char *key, const char **value_at,
                      size_t *value_len);

#ifdef __cplusplus
}
#endif

#endif
