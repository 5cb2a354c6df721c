// socket_faults.h - fault injection at the socket calls the control channel makes.
//
// The test binary defines socket, connect, getsockopt, send, poll, read, fcntl and close itself (and the fortified
// __poll_chk and __read_chk that _FORTIFY_SOURCE compiles them into), so every call that the
// control channel (linked statically into the binary) makes goes through them first. Each call
// passes straight to the C library unless the calling thread has armed a plan: then it may fail
// or be changed as the plan says, and it is recorded with its arguments. Other threads (an
// in-test daemon) and calls inside the C library itself are never touched.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace sockfault {

// What one wait (poll with a descriptor) does: pass through, or answer by itself.
struct PollFault {
    enum Kind { Pass, Fail, TimeOut, Ready } kind = Pass;
    short revents = 0;  // for Ready: the events reported, e.g. POLLERR alone
};

struct Plan {
    bool socket_fails = false;     // socket() returns -1 (EMFILE)
    int socket_on = -1;            // >= 0: the socket is moved onto this descriptor
    int connect_gate = -1;         // >= 0: after connecting, wait until this is readable
    ssize_t send_at_most = -1;     // >= 0: send writes at most this many bytes
    int send_error = 0;            // not 0: send writes nothing and fails with this errno
    std::vector<PollFault> polls;  // the waits in order; those past the end pass
    int fcntl_fails_at = -1;       // >= 0: that fcntl call (0 the first) fails with EBADF
    int close_error = 0;           // not 0: close closes the descriptor, then fails with this
    int getsockopt_error = 0;      // not 0: getsockopt asks nothing and fails with this errno
};

struct Record {
    int sockets = 0;
    std::vector<socklen_t> connect_lengths;
    std::vector<int> send_flags;
    std::vector<size_t> send_lengths;
    std::vector<short> poll_events;  // of each wait on a descriptor
    std::vector<int> poll_timeouts;  // of each wait on a descriptor
    std::vector<size_t> read_lengths;
};

// Arms plan for the calling thread; Disarm returns what was recorded since.
void Arm(const Plan &plan);
Record Disarm();

}  // namespace sockfault
