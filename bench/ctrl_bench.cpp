// ctrl_bench.cpp - the cost of one multi-AirPlay notification beside the bare exchange.
//
// Runs inside tests/harness/isolate. Starts the audio daemon stand-in given as argv[1] on the
// real socket, then times, in alternating rounds, QIVOAudioCtrlMultiAirPlayNotify and the least
// any client can do for the same exchange: socket, connect, write 8196 bytes, read 1, close.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "ctrl.h"
#include "timing.h"
#include "unix_address.h"

namespace {

int BareExchange()
{
    static char frame[8196];
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = testsupport::UnixAddress(QIVO_AUDIO_CTRL_SOCKET);
    char reply;
    int ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
             write(fd, frame, sizeof frame) == static_cast<ssize_t>(sizeof frame) &&
             read(fd, &reply, 1) == 1;
    close(fd);
    return ok ? 0 : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ctrl_bench AUDIOD\n");
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char *daemon_argv[] = {argv[1], nullptr};
    pid_t daemon = -1;
    if (posix_spawn(&daemon, argv[1], &actions, nullptr, daemon_argv, nullptr) != 0) {
        perror("ctrl_bench: audiod");
        return 1;
    }
    for (int i = 0; i < 200 && access(QIVO_AUDIO_CTRL_SOCKET, F_OK) != 0; i++)
        usleep(10000);

    const int rounds = 15, per_round = 2000;
    std::vector<double> notify, bare;
    PerCall(BareExchange, 200);  // warm up both sides
    for (int r = 0; r < rounds; r++) {
        bare.push_back(PerCall(BareExchange, per_round));
        notify.push_back(PerCall(QIVOAudioCtrlMultiAirPlayNotify, per_round));
    }
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);

    double n = Median(notify), b = Median(bare);
    printf("control exchange (median of %d rounds of %d):\n", rounds, per_round);
    printf("  QIVOAudioCtrlMultiAirPlayNotify  %8.2f us\n", n * 1e6);
    printf("  bare exchange                    %8.2f us\n", b * 1e6);
    Info("QIVOAudioCtrlMultiAirPlayNotify / bare exchange, per call", n / b);
    return 0;
}
