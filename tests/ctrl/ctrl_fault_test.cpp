// ctrl_fault_test.cpp - the exchange when the socket calls themselves fail or misbehave.
//
// Each case runs one QIVOAudioCtrlSend in a child process, SIGPIPE at its default disposition,
// with the socket calls interposed (socket_faults.h), against a peer in this process that
// listens on the real socket path. A case states the result, the log lines in order, how many
// bytes the peer received, and the arguments of every socket call the exchange made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "ctrl.h"
#include "errno_name.h"
#include "socket_faults.h"
#include "syslog_capture.h"
#include "unix_address.h"

namespace {

using sockfault::Plan;
using sockfault::PollFault;
using sockfault::Record;
using testsupport::ErrnoName;

// The peer: accepts one connection and, as told, answers the frame with a full reply buffer of
// 'R', or closes the connection at once and then opens the client's gate.
class Peer {
public:
    enum Mode { Absent, Answer, CloseAtOnce };

    // Listens at once; serves from Start() on, in a thread of its own. The client is forked in
    // between, while this process has no other thread: a child forked beside a running thread
    // may inherit a lock that thread held (the sanitizers' allocator's, for one) and hang.
    Peer(Mode mode, int gate) : mode_(mode), gate_(gate)
    {
        if (mode == Absent)
            return;
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr = testsupport::UnixAddress(QIVO_AUDIO_CTRL_SOCKET);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(listener_, 4), 0);
        EXPECT_EQ(pipe2(stop_, O_CLOEXEC), 0);
    }

    void Start()
    {
        if (mode_ != Absent)
            thread_ = std::thread([this] { Serve(); });
    }

    // Stops listening and returns the bytes received on the connection, if there was one.
    size_t Finish()
    {
        if (mode_ == Absent)
            return 0;
        EXPECT_EQ(write(stop_[1], "x", 1), 1);
        thread_.join();
        close(listener_);
        close(stop_[0]);
        close(stop_[1]);
        unlink(QIVO_AUDIO_CTRL_SOCKET);
        return received_;
    }

private:
    void Serve()
    {
        struct pollfd watch[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(watch, 2, 15000) <= 0 || !(watch[0].revents & POLLIN))
            return;
        int conn = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0)
            return;
        if (mode_ == CloseAtOnce) {
            close(conn);
            EXPECT_EQ(write(gate_, "g", 1), 1);
            return;
        }
        char buffer[16384];
        ssize_t n;
        while (received_ < sizeof(QIVOAudioCtrlFrame) &&
               (n = ::read(conn, buffer, sizeof buffer)) > 0)
            received_ += static_cast<size_t>(n);
        if (received_ == sizeof(QIVOAudioCtrlFrame)) {
            std::string reply(QIVO_AUDIO_CTRL_REPLY_SIZE, 'R');
            (void)!::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        while ((n = ::read(conn, buffer, sizeof buffer)) > 0)
            received_ += static_cast<size_t>(n);
        close(conn);
    }

    Mode mode_;
    int gate_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    size_t received_ = 0;
    std::thread thread_;
};

template <class T>
std::string Join(const std::vector<T> &values)
{
    std::ostringstream text;
    for (size_t i = 0; i < values.size(); i++)
        text << (i ? "," : "") << values[i];
    return text.str();
}

// Everything a case checks about one exchange, as text: one "name value" line each. errno is
// what ctrl.h promises on -1, so that a caller can report why; on 0 it promises nothing.
std::string Describe(int result, int error, long descriptors_left, bool reply_full, const Record &r)
{
    std::ostringstream text;
    text << "result " << result << "\n"
         << "errno " << (result == 0 ? "-" : ErrnoName(error)) << "\n"
         << "descriptors_left " << descriptors_left << "\n"
         << "reply_full " << reply_full << "\n"
         << "sockets " << r.sockets << "\n"
         << "connect_lengths " << Join(r.connect_lengths) << "\n"
         << "send_flags " << Join(r.send_flags) << "\n"
         << "send_lengths " << Join(r.send_lengths) << "\n"
         << "poll_events " << Join(r.poll_events) << "\n"
         << "poll_timeouts " << Join(r.poll_timeouts) << "\n"
         << "read_lengths " << Join(r.read_lengths) << "\n";
    return text.str();
}

long OpenDescriptors()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
}

// Runs the exchange in a child, then started() in this process; returns the child's
// description of the exchange, or why it did not end normally.
template <class Started>
std::string ExchangeInChild(const Plan &plan, Started started)
{
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        close(out[0]);
        QIVOAudioCtrlFrame frame;
        memset(&frame, 0, sizeof frame);
        frame.opcode = 16;
        static char reply[QIVO_AUDIO_CTRL_REPLY_SIZE];
        if (plan.socket_on >= 0)
            close(plan.socket_on);  // free, as in a program started with it closed
        long before = OpenDescriptors();
        sockfault::Arm(plan);
        int result = QIVOAudioCtrlSend(&frame, reply, sizeof reply);
        int error = errno;
        Record record = sockfault::Disarm();
        closelog();  // the C library keeps its log socket open once a message was sent
        bool full = reply[sizeof reply - 1] == 'R';
        std::string text = Describe(result, error, OpenDescriptors() - before, full, record);
        (void)!write(out[1], text.data(), text.size());
        _exit(0);
    }
    close(out[1]);
    started();
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return std::string("killed by ") + strsignal(WTERMSIG(status)) + "\n";
    return text;
}

// The exchange as it is meant to go, call by call; each case changes what its fault changes.
struct Expected {
    int result = 0;
    int error = 0;  // errno on -1
    bool reply_full = true;
    int sockets = 1;
    std::vector<socklen_t> connect_lengths = {sizeof(struct sockaddr_un)};
    std::vector<int> send_flags = {MSG_NOSIGNAL};
    std::vector<size_t> send_lengths = {sizeof(QIVOAudioCtrlFrame)};
    std::vector<short> poll_events = {POLLOUT, POLLIN};
    std::vector<int> poll_timeouts = {10000, 10000};  // the limit the daemon's peers rely on
    std::vector<size_t> read_lengths = {QIVO_AUDIO_CTRL_REPLY_SIZE};

    std::string Text() const
    {
        Record r;
        r.sockets = sockets;
        r.connect_lengths = connect_lengths;
        r.send_flags = send_flags;
        r.send_lengths = send_lengths;
        r.poll_events = poll_events;
        r.poll_timeouts = poll_timeouts;
        r.read_lengths = read_lengths;
        return Describe(result, error, 0, reply_full, r);
    }
};

// Builders for the rows: what is left of the exchange after the step that failed.
Expected FailsBeforeTheWrite(size_t waits, int error)
{
    Expected e;
    e.result = -1;
    e.error = error;
    e.reply_full = false;
    e.send_flags = {};
    e.send_lengths = {};
    e.poll_events.resize(waits);
    e.poll_timeouts.resize(waits);
    e.read_lengths = {};
    return e;
}

Expected FailsBeforeTheRead(int error)
{
    Expected e;
    e.result = -1;
    e.error = error;
    e.reply_full = false;
    e.read_lengths = {};
    return e;
}

struct FaultCase {
    const char *name;
    Plan plan;
    Peer::Mode peer;
    Expected expected;
    std::vector<std::string> logged;
    size_t peer_received;
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class SocketFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SocketFault, ExchangeEndsAsStated)
{
    const FaultCase &c = GetParam();
    testsupport::SyslogCapture log;
    int gate[2];
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    Plan plan = c.plan;
    if (c.peer == Peer::CloseAtOnce)
        plan.connect_gate = gate[0];
    Peer peer(c.peer, gate[1]);
    std::string described = ExchangeInChild(plan, [&] { peer.Start(); });
    size_t received = peer.Finish();
    close(gate[0]);
    close(gate[1]);
    EXPECT_EQ(described, c.expected.Text());
    EXPECT_EQ(received, c.peer_received);
    testsupport::ExpectLogs(log, "ctrl.cpp", c.logged);
}

Plan SocketFails()
{
    Plan p;
    p.socket_fails = true;
    return p;
}

Plan SocketOn(int fd)
{
    Plan p;
    p.socket_on = fd;
    return p;
}

Plan SendAtMost(ssize_t bytes)
{
    Plan p;
    p.send_at_most = bytes;
    return p;
}

Plan SendFails(int error)
{
    Plan p;
    p.send_error = error;
    return p;
}

Plan FcntlFailsAt(int call)
{
    Plan p;
    p.fcntl_fails_at = call;
    return p;
}

Plan CloseFails(int error)
{
    Plan p;
    p.close_error = error;
    return p;
}

Plan PeerCannotBeAsked(int error)
{
    Plan p;
    p.getsockopt_error = error;
    return p;
}

Plan Waits(std::vector<PollFault> polls)
{
    Plan p;
    p.polls = std::move(polls);
    return p;
}

// No socket, or descriptor flags that cannot be read or set before the connect: no connection
// is tried.
Expected NoConnect(int error)
{
    Expected e = FailsBeforeTheWrite(0, error);
    e.connect_lengths = {};
    return e;
}

Expected FailedWrite(int error)
{
    Expected e = FailsBeforeTheRead(error);
    e.poll_events = {POLLOUT};
    e.poll_timeouts = {10000};
    return e;
}

const PollFault kPass{PollFault::Pass, 0};
const PollFault kFail{PollFault::Fail, 0};
const PollFault kTimeOut{PollFault::TimeOut, 0};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SocketFault, ::testing::Values(
    FaultCase{"AnsweredExchange", Plan(), Peer::Answer, Expected(), {}, sizeof(QIVOAudioCtrlFrame)},
    FaultCase{"SocketCannotBeCreated", SocketFails(), Peer::Answer, NoConnect(EMFILE), {}, 0},
    FaultCase{"SocketOnDescriptorZeroWorks", SocketOn(0), Peer::Answer, Expected(), {},
              sizeof(QIVOAudioCtrlFrame)},
    FaultCase{"NoDaemonListening", Plan(), Peer::Absent, FailsBeforeTheWrite(0, ENOENT),
              {"Failed to connect to /tmp/qivoaudiod.sock. [No such file or directory]"}, 0},
    FaultCase{"DescriptorFlagsCannotBeRead", FcntlFailsAt(0), Peer::Answer, NoConnect(EBADF),
              {"Failed to connect to /tmp/qivoaudiod.sock. [Bad file descriptor]"}, 0},
    FaultCase{"NonBlockingCannotBeSet", FcntlFailsAt(1), Peer::Answer, NoConnect(EBADF),
              {"Failed to connect to /tmp/qivoaudiod.sock. [Bad file descriptor]"}, 0},
    FaultCase{"BlockingCannotBeRestored", FcntlFailsAt(2), Peer::Answer,
              FailsBeforeTheWrite(0, EBADF),
              {"Failed to connect to /tmp/qivoaudiod.sock. [Bad file descriptor]"}, 0},
    // The exchange's errno stands, whatever the clean-up after it meets.
    FaultCase{"BlockingCannotBeRestoredWithNoDaemon", FcntlFailsAt(2), Peer::Absent,
              FailsBeforeTheWrite(0, ENOENT),
              {"Failed to connect to /tmp/qivoaudiod.sock. [No such file or directory]"}, 0},
    FaultCase{"CloseFailsAfterNoDaemon", CloseFails(EIO), Peer::Absent, FailsBeforeTheWrite(0, ENOENT),
              {"Failed to connect to /tmp/qivoaudiod.sock. [No such file or directory]"}, 0},
    // Who listens could not be told: nothing is sent, as to a listener of another user.
    FaultCase{"ListenersUserCannotBeAsked", PeerCannotBeAsked(EINVAL), Peer::Answer,
              FailsBeforeTheWrite(0, EINVAL), {}, 0},
    FaultCase{"WritabilityWaitFails", Waits({kFail}), Peer::Answer, FailsBeforeTheWrite(1, EINVAL),
              {}, 0},
    FaultCase{"WritabilityWaitTimesOut", Waits({kTimeOut}), Peer::Answer,
              FailsBeforeTheWrite(1, ETIMEDOUT), {}, 0},
    FaultCase{"ReadyWithAnErrorOnly", Waits({{PollFault::Ready, POLLERR}}), Peer::Answer,
              FailsBeforeTheWrite(1, EPIPE), {"socket is unwritable"}, 0},
    FaultCase{"ReadyWithAHangUpOnly", Waits({{PollFault::Ready, POLLHUP}}), Peer::Answer,
              FailsBeforeTheWrite(1, EPIPE), {"socket is unwritable"}, 0},
    FaultCase{"ShortWrite", SendAtMost(100), Peer::Answer, FailedWrite(EPIPE),
              {"Failed to send command."}, 100},
    FaultCase{"SendError", SendFails(ENOBUFS), Peer::Answer, FailedWrite(ENOBUFS),
              {"Failed to send command."}, 0},
    FaultCase{"DaemonClosedBeforeTheWriteRaisesNoSigpipe", Waits({{PollFault::Ready, POLLOUT}}),
              Peer::CloseAtOnce, FailedWrite(EPIPE), {"Failed to send command."}, 0},
    FaultCase{"ReplyWaitFails", Waits({kPass, kFail}), Peer::Answer, FailsBeforeTheRead(EINVAL),
              {}, sizeof(QIVOAudioCtrlFrame)},
    FaultCase{"ReplyWaitTimesOut", Waits({kPass, kTimeOut}), Peer::Answer,
              FailsBeforeTheRead(ETIMEDOUT), {}, sizeof(QIVOAudioCtrlFrame)}),
    testsupport::CaseName());
// clang-format on

}  // namespace
