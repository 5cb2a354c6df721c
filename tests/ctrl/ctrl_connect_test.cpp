// ctrl_connect_test.cpp - the bounded connect: a listener whose backlog is full refuses a
// Unix-domain connect at once (EAGAIN) instead of making it wait, so the channel tries again
// until its limit. It must give up at the limit, not before and not long after, and get through
// as soon as the listener takes the waiting connection.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "ctrl.h"
#include "reference_sleep.h"
#include "syslog_capture.h"
#include "unix_address.h"

namespace {

struct sockaddr_un SocketAddress()
{
    return testsupport::UnixAddress(QIVO_AUDIO_CTRL_SOCKET);
}

// A listener on the daemon's socket with a backlog of none, filled by one connection that
// nobody has accepted: every further connect fails at once with EAGAIN until it is taken.
class FullListener {
public:
    FullListener()
    {
        struct sockaddr_un addr = SocketAddress();
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(listener_, 0), 0);
        filler_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(filler_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int refused = connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        EXPECT_TRUE(refused != 0 && errno == EAGAIN) << "the backlog is not full";
        close(probe);
    }

    ~FullListener()
    {
        if (server_.joinable())
            server_.join();
        close(filler_);
        close(listener_);
        unlink(QIVO_AUDIO_CTRL_SOCKET);
    }

    // After seconds, takes the waiting connection, then the next one, reads its frame whole and
    // answers it.
    void AcceptAfter(double seconds)
    {
        server_ = std::thread([this, seconds] {
            usleep(static_cast<useconds_t>(seconds * 1e6));
            taken_at_ = testsupport::MonotonicSeconds();
            close(accept(listener_, nullptr, nullptr));  // the filler's
            // The channel's, unless it gave up already.
            struct pollfd waiting = {listener_, POLLIN, 0};
            if (poll(&waiting, 1, 5000) != 1)
                return;
            int conn = accept(listener_, nullptr, nullptr);
            size_t got = 0;
            ssize_t n;
            while (got < sizeof frame_ && (n = read(conn, reinterpret_cast<char *>(&frame_) + got,
                                                    sizeof frame_ - got)) > 0)
                got += static_cast<size_t>(n);
            received_ = got;
            EXPECT_EQ(write(conn, "OK", 2), 2);
            close(conn);
        });
    }

    size_t Received()
    {
        server_.join();
        return received_;
    }
    const QIVOAudioCtrlFrame &Frame() const { return frame_; }
    // When the waiting connection was taken, on testsupport::MonotonicSeconds()'s clock.
    double TakenAt() const { return taken_at_; }

private:
    int listener_ = -1, filler_ = -1;
    std::thread server_;
    QIVOAudioCtrlFrame frame_ = {};
    size_t received_ = 0;
    double taken_at_ = 0;
};

TEST(BoundedConnect, AListenerThatNeverTakesTheConnectionIsGivenUpAtTheLimit)
{
    testsupport::SyslogCapture log;
    FullListener listener;
    testsupport::ReferenceSleep reference(QIVO_AUDIO_CTRL_WAIT_MS);
    double start = testsupport::MonotonicSeconds();
    int result = QIVOAudioCtrlMultiAirPlayNotify(), error = errno;
    double waited = testsupport::MonotonicSeconds() - start;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EAGAIN) << "the last try's errno, as ctrl.h has it";
    EXPECT_GE(waited, 9.5);
    // Not long after the limit: held to a plain sleep of it in the same run, not to the clock.
    EXPECT_LE(waited, reference.Seconds() + 1.0);
    testsupport::ExpectLogs(
        log, "ctrl.cpp",
        {"Failed to connect to /tmp/qivoaudiod.sock. [Resource temporarily unavailable]"});
}

// After 2.5 s, between two tries of a channel that would try once a second.
TEST(BoundedConnect, AListenerThatTakesItWithinTheLimitGetsTheWholeFrameAtOnce)
{
    testsupport::SyslogCapture log;
    FullListener listener;
    listener.AcceptAfter(2.5);
    double start = testsupport::MonotonicSeconds();
    EXPECT_EQ(QIVOAudioCtrlMultiAirPlayNotify(), 0);
    double end = testsupport::MonotonicSeconds();
    EXPECT_EQ(listener.Received(), sizeof(QIVOAudioCtrlFrame));
    EXPECT_EQ(listener.Frame().opcode, 16);
    EXPECT_GE(end - start, 2.5);
    // Counted from when the listener took the connection, however late a busy machine woke it.
    EXPECT_LT(end - listener.TakenAt(), 0.4) << "the channel tries again too seldom";
    EXPECT_TRUE(log.TakeErrors().empty());
}

}  // namespace
