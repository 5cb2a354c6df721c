/* peak.c - runs a program and reports the peak memory of that program alone.
 *
 *   peak FD PROGRAM [ARG]...
 *
 * Runs PROGRAM with this process's environment and descriptors, waits for it and writes
 * "PEAK_KIB EXIT_STATUS\n" to descriptor FD. A program spawned straight from a benchmark that
 * holds megabytes is charged the benchmark's resident set as its own peak (the child shares or
 * copies its parent's memory until the exec, and the kernel keeps the larger peak across it);
 * forked from this small static program, it is charged its own. Linked statically. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child)
        return 1;
    char line[64];
    int n = snprintf(line, sizeof line, "%ld %d\n", usage.ru_maxrss,
                     WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return write(atoi(argv[1]), line, (size_t)n) == n ? 0 : 1;
}
