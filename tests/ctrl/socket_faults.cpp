// socket_faults.cpp - the interposed socket calls (see socket_faults.h).
#include "socket_faults.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <unistd.h>

#include "next_call.h"

namespace sockfault {
namespace {

// Stands in front of the C library's socket calls and, for a thread that has armed a plan, fails
// or changes them and records their arguments. Everything rests on one thread-local state: Arm
// resets it and stores the plan, the calls consult the plan while advancing the counters and the
// record, and Disarm hands the record back and clears the rest. A thread with nothing armed gets
// the real call's result.
struct State {
    bool armed = false;
    Plan plan;
    Record record;
    size_t polls_seen = 0;
    int fcntls_seen = 0;
};

thread_local State t_state;

}  // namespace

void Arm(const Plan &plan)
{
    t_state = State();
    t_state.armed = true;
    t_state.plan = plan;
}

Record Disarm()
{
    // Copied out first, since the reset below clears it.
    Record record = t_state.record;
    t_state = State();
    return record;
}

}  // namespace sockfault

using sockfault::t_state;

extern "C" {

int socket(int domain, int type, int protocol)
{
    static auto real = shim::Next<int (*)(int, int, int)>("socket");
    if (!t_state.armed)
        return real(domain, type, protocol);
    t_state.record.sockets++;
    if (t_state.plan.socket_fails) {
        errno = EMFILE;
        return -1;
    }
    int fd = real(domain, type, protocol);
    int on = t_state.plan.socket_on;
    if (fd >= 0 && on >= 0 && fd != on) {
        // With socket_on 1100 and fd 5, 1100 becomes the socket and 5 is closed, so the caller
        // holds one descriptor.
        if (dup2(fd, on) != on)
            return -1;
        close(fd);
        fd = on;
    }
    return fd;
}

int connect(int fd, const struct sockaddr *addr, socklen_t len)
{
    static auto real = shim::Next<int (*)(int, const struct sockaddr *, socklen_t)>("connect");
    if (!t_state.armed)
        return real(fd, addr, len);
    t_state.record.connect_lengths.push_back(len);
    int result = real(fd, addr, len);
    // The gate's read may overwrite errno, and the caller must see the one connect left.
    int saved = errno;
    if (t_state.plan.connect_gate >= 0) {
        // The real read keeps the gate's wait out of read_lengths.
        static auto real_read = shim::Next<ssize_t (*)(int, void *, size_t)>("read");
        char byte;
        // End of file ends the wait too, so closing a pipe's write end opens the gate as a byte
        // does.
        while (real_read(t_state.plan.connect_gate, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    errno = saved;
    return result;
}

ssize_t send(int fd, const void *data, size_t len, int flags)
{
    static auto real = shim::Next<ssize_t (*)(int, const void *, size_t, int)>("send");
    if (!t_state.armed)
        return real(fd, data, len, flags);
    t_state.record.send_flags.push_back(flags);
    t_state.record.send_lengths.push_back(len);
    if (t_state.plan.send_error != 0) {
        errno = t_state.plan.send_error;
        return -1;
    }
    // The record above keeps the length asked for: with a limit of 100, a send of 8196 is recorded
    // as 8196 but passes on 100.
    ssize_t limit = t_state.plan.send_at_most;
    if (limit >= 0 && static_cast<size_t>(limit) < len)
        len = static_cast<size_t>(limit);
    return real(fd, data, len, flags);
}

int poll(struct pollfd *fds, nfds_t nfds, int timeout)
{
    static auto real = shim::Next<int (*)(struct pollfd *, nfds_t, int)>("poll");
    // A poll without descriptors is only a sleep; it uses up no entry of polls, and fds[0] may not
    // exist.
    if (!t_state.armed || nfds == 0)
        return real(fds, nfds, timeout);
    t_state.record.poll_events.push_back(fds[0].events);
    t_state.record.poll_timeouts.push_back(timeout);
    size_t index = t_state.polls_seen++;
    if (index >= t_state.plan.polls.size())
        return real(fds, nfds, timeout);
    const sockfault::PollFault &fault = t_state.plan.polls[index];
    switch (fault.kind) {
    case sockfault::PollFault::Fail: errno = EINVAL; return -1;
    case sockfault::PollFault::TimeOut: return 0;
    // Answers without waiting, and for the first descriptor alone.
    case sockfault::PollFault::Ready: fds[0].revents = fault.revents; return 1;
    case sockfault::PollFault::Pass: break;
    }
    return real(fds, nfds, timeout);
}

int fcntl(int fd, int cmd, ...)
{
    static auto real = shim::Next<int (*)(int, int, ...)>("fcntl", "fcntl64");
    va_list args;
    va_start(args, cmd);
    // Every command the channel uses takes an int or nothing; the C library reads a pointer's
    // width either way.
    void *arg = (cmd == F_GETFL || cmd == F_GETFD) ? nullptr : va_arg(args, void *);
    va_end(args);
    // The counter moves on every armed call, so one call at most matches; the default -1 matches
    // none.
    if (t_state.armed && t_state.fcntls_seen++ == t_state.plan.fcntl_fails_at) {
        errno = EBADF;
        return -1;
    }
    return real(fd, cmd, arg);
}

int getsockopt(int fd, int level, int name, void *value, socklen_t *len)
{
    static auto real = shim::Next<int (*)(int, int, int, void *, socklen_t *)>("getsockopt");
    if (t_state.armed && t_state.plan.getsockopt_error != 0) {
        errno = t_state.plan.getsockopt_error;
        return -1;
    }
    return real(fd, level, name, value, len);
}

int close(int fd)
{
    static auto real = shim::Next<int (*)(int)>("close");
    int result = real(fd);
    // The descriptor is already released here, and a real failure keeps its own errno.
    if (t_state.armed && t_state.plan.close_error != 0 && result == 0) {
        errno = t_state.plan.close_error;
        return -1;
    }
    return result;
}

// With _FORTIFY_SOURCE, a poll on an array of known size is compiled as a call of this (its
// declaration is the fortified headers', which this file is compiled without).
int __poll_chk(struct pollfd *fds, nfds_t nfds, int timeout, size_t);
int __poll_chk(struct pollfd *fds, nfds_t nfds, int timeout, size_t)
{
    // Goes through the poll above, so fortified calls meet the same plan and record.
    return poll(fds, nfds, timeout);
}

ssize_t read(int fd, void *buffer, size_t len)
{
    static auto real = shim::Next<ssize_t (*)(int, void *, size_t)>("read");
    // Keeps the size asked for, not the bytes received.
    if (t_state.armed)
        t_state.record.read_lengths.push_back(len);
    return real(fd, buffer, len);
}

// The same for a read into a buffer of known size.
ssize_t __read_chk(int fd, void *buffer, size_t len, size_t);
ssize_t __read_chk(int fd, void *buffer, size_t len, size_t)
{
    return read(fd, buffer, len);
}

}  // extern "C"
