/* tool_output.h - how the tools end: what they printed must have reached its reader.
 *
 * A tool whose standard output is a full disk, a closed pipe's other end or /dev/full would
 * otherwise exit 0 with its answer lost. Flushing and closing standard output at the end reports
 * it, as GNU's tools do: a write error on standard output is a failure. Standard output closed
 * before the tool started (EBADF), with nothing left to write, is no error. */
#ifndef TOOL_OUTPUT_H
#define TOOL_OUTPUT_H

#include <errno.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <string.h>

/* status, or failure_status when standard output could not be written whole; the message
 * names program and the error, on standard error. */
inline int FinishOutput(const char *program, int status, int failure_status)
{
    bool pending = __fpending(stdout) != 0;
    bool failed = ferror(stdout) != 0;
    errno = 0;
    if (fclose(stdout) != 0 && (pending || errno != EBADF))
        failed = true;
    if (!failed)
        return status;
    int error = errno;
    fprintf(stderr, "%s: cannot write standard output: %s\n", program,
            error != 0 ? strerror(error) : "write error");
    return failure_status;
}

#endif
