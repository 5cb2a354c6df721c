/* tool_output.h - how the tools end: what they printed must have reached its reader.
 *
 * A tool whose standard output is a full disk, a closed pipe's other end or /dev/full would
 * otherwise exit 0 with its answer lost. Flushing and closing standard output at the end reports
 * it, as GNU's tools do: a write error on standard output is a failure. Standard output closed
 * before the tool started (EBADF), with nothing left to write, is no error.
 *
 * A tool prints its answer whole, at its end: StartOutput buffers standard output whole (more
 * than the longest answer, tunecfg's value of 1 MiB), so that a write that fails does so in
 * FinishOutput, where its cause is taken ("No space left on device", not a bare "write error"). */
#ifndef TOOL_OUTPUT_H
#define TOOL_OUTPUT_H

#include <errno.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <string.h>

/* Standard output buffered whole: called first, before anything is printed. */
inline void StartOutput()
{
    static char whole[2 << 20];  // the C library takes no size without a buffer
    setvbuf(stdout, whole, _IOFBF, sizeof whole);
}

/* status, or failure_status when standard output could not be written whole; the message
 * names program and the error, on standard error. */
inline int FinishOutput(const char *program, int status, int failure_status)
{
    bool pending = __fpending(stdout) != 0;
    bool failed = ferror(stdout) != 0;
    int error = 0;
    /* Flushed first: what an earlier failed write left is written again, and the cause is taken
     * where the write fails, before the close can lose it. */
    errno = 0;
    if (pending && fflush(stdout) != 0) {
        failed = true;
        error = errno;
    }
    errno = 0;
    if (fclose(stdout) != 0 && (pending || errno != EBADF)) {
        failed = true;
        if (error == 0)
            error = errno;
    }
    if (!failed)
        return status;
    fprintf(stderr, "%s: cannot write standard output: %s\n", program,
            error != 0 ? strerror(error) : "write error");
    return failure_status;
}

#endif
