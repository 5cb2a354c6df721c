// foreign_listener.cpp - a listener of another account on the daemon's socket path.
#include "foreign_listener.h"
#include "unix_address.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

const char kSocket[] = "/tmp/qivoaudiod.sock";
constexpr size_t kFrameSize = 8196;
// Only against a hang: every wait below ends on an event first.
constexpr int kHangMs = 60000;

struct Totals {
    int connections;
    size_t bytes;
};

// Reads what conn brings, up to one frame, and answers a whole frame as the daemon does.
size_t Take(int conn, const std::string &answer)
{
    char frame[kFrameSize];
    size_t got = 0;
    while (got < sizeof frame) {
        struct pollfd watch = {conn, POLLIN, 0};
        if (poll(&watch, 1, kHangMs) <= 0)
            break;
        ssize_t n = read(conn, frame + got, sizeof frame - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got == sizeof frame)
        (void)!send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
    return got;
}

// The listener's life, in the child that became the other account: listens, says so on ready,
// takes connections until stop is closed (those already waiting are taken first), then writes
// its totals to report. Makes system calls only, as a fork of a threaded test must.
int Listen(int ready, int stop, int report, const std::string &answer)
{
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = UnixAddress(kSocket);
    // Open to every user, so that only the listener's own user tells it from the daemon.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        chmod(kSocket, 0777) != 0 || listen(listener, 16) != 0)
        return 1;
    if (write(ready, "r", 1) != 1)
        return 1;
    close(ready);
    Totals totals = {0, 0};
    for (;;) {
        struct pollfd watch[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(watch, 2, kHangMs) <= 0)
            break;
        if (watch[0].revents & POLLIN) {
            int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn >= 0) {
                totals.connections++;
                totals.bytes += Take(conn, answer);
                close(conn);
            }
            continue;
        }
        break;  // stopped, with nobody left waiting
    }
    return write(report, &totals, sizeof totals) == sizeof totals ? 0 : 1;
}

}  // namespace

ForeignListener::ForeignListener(const Account &account, const std::string &answer)
{
    int ready[2], stop[2], report[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0 ||
        pipe2(report, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        close(stop[1]);
        close(report[0]);
        _exit(Become(account) ? Listen(ready[1], stop[0], report[1], answer) : 2);
    }
    close(ready[1]);
    close(stop[0]);
    close(report[1]);
    stop_ = stop[1];
    report_ = report[0];
    char said = 0;
    listening_ = pid_ > 0 && read(ready[0], &said, 1) == 1;
    close(ready[0]);
    if (!listening_)
        ADD_FAILURE() << "the other account could not listen on " << kSocket;
}

size_t ForeignListener::Heard()
{
    if (stop_ >= 0) {
        close(stop_);
        stop_ = -1;
        Totals totals = {0, 0};
        if (read(report_, &totals, sizeof totals) == sizeof totals) {
            connections_ = totals.connections;
            heard_ = totals.bytes;
        }
        close(report_);
        report_ = -1;
        int status;
        if (pid_ > 0)
            waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    return heard_;
}

ForeignListener::~ForeignListener()
{
    Heard();
    unlink(kSocket);  // the other account's file, left in the sticky /tmp
}

}  // namespace testsupport
