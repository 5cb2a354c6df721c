// regular_file.h - how every stand-in opens a file it reads: only a regular file, and without
// blocking on the way, so that a FIFO, a device or a folder in its place (or a link to one) fails
// at once instead of hanging the caller or feeding it without end. Header-only, not installed.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace appliance {

// A descriptor of name, in the folder open as dir (or AT_FDCWD), open for reading with the extra
// open flags (O_NOFOLLOW, for a writer that follows no link), or -1 with errno (EINVAL: not a
// regular file); *st holds the file's status.
inline int OpenRegularFdAt(int dir, const char *name, int flags, struct stat *st)
{
    int fd = openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// The same for path, links followed.
inline int OpenRegularFd(const char *path, struct stat *st)
{
    return OpenRegularFdAt(AT_FDCWD, path, 0, st);
}

// The same as a stream, or null with errno.
inline FILE *OpenRegularFile(const char *path)
{
    struct stat st;
    int fd = OpenRegularFd(path, &st);
    if (fd < 0)
        return nullptr;
    FILE *file = fdopen(fd, "r");
    if (file == nullptr)
        close(fd);
    return file;
}

}  // namespace appliance
