// file_faults.cpp - the interposed file calls (see file_faults.h).
#include "file_faults.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio_ext.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "next_call.h"

namespace filefault {
namespace {

struct State {
    bool armed = false;
    Fault fault;
    int fd = -1;             // of the file, once open
    FILE *stream = nullptr;  // made of fd
    int reads = 0;           // fgets of the stream so far
};

thread_local State t_state;

// Whether the armed fault is call, on the file's descriptor fd (or any, for -2).
bool Fails(Call call, int fd)
{
    return t_state.armed && t_state.fault.call == call && (fd == -2 || fd == t_state.fd);
}

}  // namespace

void Arm(const Fault &fault)
{
    t_state = State();
    t_state.armed = true;
    t_state.fault = fault;
}

void Disarm()
{
    t_state = State();
}

bool FdopenFails(int fd)
{
    if (!Fails(Call::Fdopen, fd) || fd < 0)
        return false;
    errno = ENOMEM;
    return true;
}

void Opened(int fd, FILE *stream)
{
    if (t_state.armed && fd >= 0 && fd == t_state.fd)
        t_state.stream = stream;
}

}  // namespace filefault

using filefault::Call;
using filefault::t_state;

extern "C" {

int open(const char *path, int flags, ...)
{
    static auto real = shim::Next<int (*)(const char *, int, ...)>("open", "open64");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    bool ours = t_state.armed && t_state.fault.path == path;
    if (ours && t_state.fault.call == Call::Open) {
        errno = EACCES;
        return -1;
    }
    int fd = real(path, flags, mode);
    if (ours)
        t_state.fd = fd;
    return fd;
}

int fstat(int fd, struct stat *st)
{
    static auto real = shim::Next<int (*)(int, struct stat *)>("fstat", "fstat64");
    if (filefault::Fails(Call::Fstat, fd) && fd >= 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, st);
}

char *fgets(char *line, int size, FILE *stream)
{
    static auto real = shim::Next<char *(*)(char *, int, FILE *)>("fgets");
    if (t_state.armed && stream != nullptr && stream == t_state.stream &&
        t_state.reads++ == t_state.fault.at && t_state.fault.call == Call::Fgets) {
        // A real read error: what the stream holds is dropped and its descriptor is a folder's
        // for the one read, which fails (EISDIR) and sets the stream's error flag as any read
        // error does; then the file's descriptor is put back.
        int fd = fileno(stream), saved = dup(fd), folder = open("/", O_RDONLY | O_DIRECTORY);
        __fpurge(stream);
        dup2(folder, fd);
        char *got = real(line, size, stream);
        dup2(saved, fd);
        close(folder);
        close(saved);
        return got;  // no line, the error flag set, and not at the file's end
    }
    return real(line, size, stream);
}

// With _FORTIFY_SOURCE, an fgets into an array of known size is compiled as a call of this (its
// declaration is the fortified headers', which this file is compiled without).
char *__fgets_chk(char *line, size_t, int size, FILE *stream);
char *__fgets_chk(char *line, size_t, int size, FILE *stream)
{
    return fgets(line, size, stream);
}

int fclose(FILE *stream)
{
    static auto real = shim::Next<int (*)(FILE *)>("fclose");
    bool fails = t_state.armed && stream != nullptr && stream == t_state.stream &&
                 t_state.fault.call == Call::Fclose;
    int result = real(stream);  // the stream and its descriptor are released either way
    if (!fails)
        return result;
    errno = EIO;
    return EOF;
}

}  // extern "C"
