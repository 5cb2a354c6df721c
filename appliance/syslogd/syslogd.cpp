/* syslogd.cpp - stand-in for the appliance's system logger.
 *
 *   syslogd [--socket PATH]
 *
 * Binds a datagram socket at PATH (default /dev/log) and writes each message it receives on
 * standard output as one line, as it arrived ("<PRI>TIMESTAMP IDENT: TEXT"). Prints "listening
 * PATH" first. SIGTERM or SIGINT stops it and removes the socket. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_stop = 0;

void OnStop(int) { g_stop = 1; }

}  // namespace

int main(int argc, char **argv)
{
    const char *path = "/dev/log";
    if (argc == 3 && strcmp(argv[1], "--socket") == 0) {
        path = argv[2];
    } else if (argc != 1) {
        fprintf(stderr, "usage: syslogd [--socket PATH]\n");
        return 2;
    }
    struct sigaction on_stop;
    memset(&on_stop, 0, sizeof on_stop);
    on_stop.sa_handler = OnStop;  // no SA_RESTART: recv returns EINTR
    sigaction(SIGTERM, &on_stop, nullptr);
    sigaction(SIGINT, &on_stop, nullptr);

    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) {
        fprintf(stderr, "syslogd: socket path too long\n");
        return 2;
    }
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    unlink(path);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        perror("syslogd: bind");
        return 1;
    }
    printf("listening %s\n", path);
    fflush(stdout);
    char buf[16384];
    while (!g_stop) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        while (n > 0 && buf[n - 1] == '\n')
            n--;
        fwrite(buf, 1, static_cast<size_t>(n), stdout);
        fputc('\n', stdout);
        fflush(stdout);
    }
    close(fd);
    unlink(path);
    return 0;
}
