/* vkit.h - stand-in for the appliance's utility library: white-space trimming and key/value
 * settings files.
 *
 * A settings file is text, one setting a line: KEY=VALUE or KEY="VALUE". Blank lines and lines
 * whose first non-blank character is '#' are comments. On reading, blanks (space, tab, CR) at
 * the start of a line, around the '=' and at the end of the line are ignored, then one pair of
 * double quotes around the whole value is removed; inner quotes stay. The first line of a key
 * counts. A value written by QVKITFileSetKeyValue with the format KEY="VALUE" therefore reads
 * back unchanged, quotes, '=' and blanks inside it included.
 *
 * Keys are compared exactly, byte for byte. A key is valid when it is not empty, does not start
 * with '#' and holds no '=', white space or control character; the writer refuses any other key
 * and the reader never finds one ("#k" is no key, nor are "a " and "a=b").
 *
 * Only regular files are read, and each is opened without blocking: a FIFO, a device, a folder or
 * a link to one of these in place of a file fails the call at once. A line of more than 65536
 * bytes, its line feed included, is no setting: the reader passes over it (its key is not found
 * there, and the lines after it read as ever), a set of another key keeps it byte for byte, and
 * the writer refuses to write one, so that what a set stores a get reads, and memory stays
 * bounded whatever a file holds. A line that holds a NUL byte is no setting either (a get would
 * see the value end there, a check would not): it is passed over and kept as it stands. A file
 * larger than 16 MiB is unreadable (errno EFBIG), and a set that would make the file larger
 * fails the same way, counting what it copies, so that a file another process makes grow
 * meanwhile never makes it write more; the work of a call is bounded too.
 * No C++ exception leaves these functions. */
#ifndef VKIT_H
#define VKIT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Removes white space (space, \t, \n, \v, \f, \r) in place from text: mode 0 both ends, 1 the
 * start only, 2 the end only. Returns the new length, or -1 for a null text or another mode. */
int QVKITStrTrimSpace(char *text, int mode);

/* Reads the value of key from the file at path into value (size bytes: at most size - 1
 * characters, always terminated; a longer value is cut). flags must be 0. Returns 1 when the
 * key was found, 0 when the file lacks it or does not exist, -1 on failure (bad arguments, the
 * file unreadable). value is written only when the result is 1. */
int QVKITFileGetKeyValue(const char *path, const char *key, char *value, int size, int flags);

/* Sets key to value in the file at path, the key's line being format with key for its first %s
 * and value for its second (format holds exactly two %s and no other conversion but %%).
 * The first line of key is replaced where it stands, or the line is appended; every other byte
 * of the file is kept, and so is the file's mode. A missing file is created (mode 0644).
 *
 * When path is a symbolic link, the file it leads to is replaced and the link stays; a link that
 * leads nowhere fails. Only a link of root's or of the writer's own user is followed, wherever it
 * stands on the path (the rule of the kernel's protected_symlinks, held whatever that switch
 * says): another user's link fails the set with EACCES, the link and what it leads to untouched
 * and no lock file made, since a user who may write a folder on the way (the web server's, in the
 * settings folder) could otherwise make root write any file. The path is walked by descriptor,
 * one component at a time, each opened in the folder before it without following it and checked
 * by that descriptor; the target, TARGET.lock and TARGET.tmp are opened in the folder so found,
 * without following a link. Whatever is renamed or put in a name's place during the walk, what
 * is written is what was checked, or the set fails.
 * Writers take an exclusive lock on TARGET.lock, then write the new content
 * to TARGET.tmp, flush it to disk and rename it over TARGET, so readers see the old file or the
 * new one, never a part. The temporary name is written only under the lock: writers killed at
 * any point leave at most one TARGET.tmp behind, and the next writer replaces it. The old file's
 * owner is kept where the process may give it away (as root); otherwise the new file belongs to
 * the writer, with the old file's mode.
 *
 * Returns 0 when stored; -1, the file untouched, for bad arguments, an invalid key (above), a
 * value that holds a control character (line feed and carriage return included), a line longer
 * than 65536 bytes (above; errno EMSGSIZE), a file that cannot be read (above), or a failed write
 * (errno that of the failing call; EACCES for another user's link, ELOOP for one put in a file's
 * place). */
int QVKITFileSetKeyValue(const char *path, const char *key, const char *value, const char *format);

/* Compares the value of key in the file at path with value: exactly when mode is 0, ignoring
 * ASCII letter case for any other mode. Returns 1 when they are equal, 0 when they differ or the
 * key is absent, -1 on failure (bad arguments, the file unreadable). */
int QVKITFileCheckKeyValue(const char *path, const char *key, const char *value, int mode);

#ifdef __cplusplus
}
#endif

#endif
