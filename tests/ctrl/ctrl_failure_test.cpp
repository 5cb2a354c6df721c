// ctrl_failure_test.cpp - how an exchange fails against a misbehaving or absent daemon.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case_name.h"
#include "child.h"
#include "ctrl.h"
#include "errno_name.h"
#include "foreign_listener.h"
#include "reference_sleep.h"
#include "syslog_capture.h"
#include "unix_address.h"

namespace {

using testsupport::Daemon;
using testsupport::ErrnoName;
using testsupport::IsSourceLog;
using testsupport::SyslogCapture;

const char kSocket[] = "/tmp/qivoaudiod.sock";

// A control daemon stand-in in the given mode, listening on the real socket path.
std::vector<std::string> AudiodArgs(std::vector<std::string> extra)
{
    std::vector<std::string> argv = {AUDIOD_PATH};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

void ExpectLog(SyslogCapture &log, const std::vector<std::string> &messages,
               testsupport::CallSite where = HERE)
{
    testsupport::ExpectLogs(log, "ctrl.cpp", messages, where);
}

struct FailureCase {
    const char *name;
    std::vector<std::string> daemon_args;  // empty: no daemon at all
    int error;                             // errno after the failed call, as ctrl.h names it
    std::vector<std::string> logged;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, NotifyFailsWithItsLogLines)
{
    SyslogCapture log;
    std::unique_ptr<Daemon> daemon;
    if (!GetParam().daemon_args.empty())
        daemon = std::make_unique<Daemon>(AudiodArgs(GetParam().daemon_args), "listening");
    int result = QIVOAudioCtrlMultiAirPlayNotify(), error = errno;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ErrnoName(error), ErrnoName(GetParam().error));
    ExpectLog(log, GetParam().logged);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Daemon, FailureTest, ::testing::Values(
    FailureCase{"SocketFileAbsent", {}, ENOENT,
                {"Failed to connect to /tmp/qivoaudiod.sock. [No such file or directory]"}},
    FailureCase{"ClosesWithoutAnswer", {"--mode", "close"}, ECONNRESET,
                {"Failed to read action [Success]"}}),
    testsupport::CaseName());
// clang-format on

TEST(Failure, NothingListeningOnTheSocketFile)
{
    SyslogCapture log;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = testsupport::UnixAddress(kSocket);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd);  // the file stays, nobody listens
    int result = QIVOAudioCtrlCmd1(), error = errno;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ErrnoName(error), "ECONNREFUSED");
    ExpectLog(log, {"Failed to connect to /tmp/qivoaudiod.sock. [Connection refused]"});
}

// Another account of the machine that took the socket path first is sent nothing: it would
// answer as the daemon does, and the caller would take the change as heard. It listens in root's
// group: the user is what counts, and what the log names.
TEST(Failure, ListenerOfAnotherUserIsSentNothing)
{
    SKIP_WITHOUT_OTHER_ACCOUNT(account);
    account.gid = 0;
    SyslogCapture log;
    testsupport::ForeignListener squatter(account);
    ASSERT_TRUE(squatter.Listening());
    int result = QIVOAudioCtrlMultiAirPlayNotify(), error = errno;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ErrnoName(error), "EPERM");
    ExpectLog(log, {"Refused /tmp/qivoaudiod.sock: it is held by uid " +
                    std::to_string(account.uid) + ", not by the daemon's user."});
    EXPECT_EQ(squatter.Heard(), 0u) << "bytes of the frame reached the other account";
    EXPECT_EQ(squatter.Connections(), 1);
}

// Who may answer as the daemon, each listener's user with each caller's: root and the daemon's
// user the build names are believed; the caller's own user only where the build says so (the
// web server's user runs every program of that server); any other account never.
struct ListenerCase {
    const char *name;
    const char *listener;  // the listener's user; "" for the daemon's user the build names
    const char *caller;    // the user the client runs as
    bool believed;
};

void PrintTo(const ListenerCase &c, std::ostream *os)
{
    *os << c.name;
}

class ListenerUser : public ::testing::TestWithParam<ListenerCase> {};

// The build's daemon's user, made in this isolation's own user database when the machine has none
// of that name: the client finds it by name, whatever its number.
bool DaemonAccount(testsupport::Account *account)
{
    if (testsupport::NamedAccount(CTRL_DAEMON_USER, account))
        return true;
    for (uid_t uid = 64000; uid < 65000; uid++) {
        if (getpwuid(uid) != nullptr || getgrgid(uid) != nullptr)
            continue;
        FILE *users = fopen("/etc/passwd", "a");
        if (users == nullptr)
            return false;
        fprintf(users, "%s:x:%u:%u::/nonexistent:/usr/sbin/nologin\n", CTRL_DAEMON_USER, uid, uid);
        fclose(users);
        return testsupport::NamedAccount(CTRL_DAEMON_USER, account);
    }
    return false;
}

TEST_P(ListenerUser, IsBelievedOnlyWhenTheRuleNamesIt)
{
    const ListenerCase &c = GetParam();
    testsupport::Account listener{}, caller{};
    if (c.listener[0] == '\0' && CTRL_DAEMON_USER[0] == '\0')
        GTEST_SKIP() << "skipped: this build names no daemon's user (CTRL_DAEMON_USER)";
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: needs root, to act as each user";
    bool found = c.listener[0] == '\0' ? DaemonAccount(&listener)
                                       : strcmp(c.listener, "root") == 0 ||
                                             testsupport::NamedAccount(c.listener, &listener);
    if (!found || !(strcmp(c.caller, "root") == 0 || testsupport::NamedAccount(c.caller, &caller)))
        GTEST_SKIP() << "skipped: needs the users " << c.listener << " and " << c.caller;
    const bool believed = c.believed || (CTRL_TRUSTS_CALLERS_USER && listener.uid == caller.uid);
    SyslogCapture log;
    testsupport::ForeignListener squatter(listener);
    ASSERT_TRUE(squatter.Listening());
    int result = testsupport::AsAccount(caller, [] {
        if (QIVOAudioCtrlMultiAirPlayNotify() == 0)
            return 0;
        return errno == EPERM ? 1 : 2;
    });
    const size_t heard = squatter.Heard();
    if (believed) {
        EXPECT_EQ(result, 0) << "the listener was not believed";
        EXPECT_EQ(heard, 8196u);
        return;
    }
    EXPECT_EQ(result, 1) << "the listener was not refused with EPERM";
    EXPECT_EQ(heard, 0u) << "bytes of the frame reached the listener";
    ExpectLog(log, {"Refused /tmp/qivoaudiod.sock: it is held by uid " +
                    std::to_string(listener.uid) + ", not by the daemon's user."});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ListenerUser, ::testing::Values(
    ListenerCase{"RootsToRoot", "root", "root", true},
    ListenerCase{"RootsToTheWebServersUser", "root", "www-data", true},
    ListenerCase{"TheDaemonsUsersToTheWebServersUser", "", "www-data", true},
    ListenerCase{"TheDaemonsUsersToRoot", "", "root", true},
    ListenerCase{"TheWebServersUsersToItself", "www-data", "www-data", false},
    ListenerCase{"TheWebServersUsersToRoot", "www-data", "root", false},
    ListenerCase{"AnotherAccountsToItself", "nobody", "nobody", false},
    ListenerCase{"AnotherAccountsToTheWebServersUser", "nobody", "www-data", false}),
    testsupport::CaseName());
// clang-format on

TEST(Failure, BadReplyBufferMakesNoConnection)
{
    SyslogCapture log;
    Daemon daemon(AudiodArgs({}), "listening");
    QIVOAudioCtrlFrame frame;
    memset(&frame, 0, sizeof frame);
    char reply[8] = "keep";
    struct {
        char *reply;
        int size;
    } bad[] = {{reply, 0}, {reply, -1}, {nullptr, 8}};
    for (const auto &call : bad) {
        errno = 0;
        int result = QIVOAudioCtrlSend(&frame, call.reply, call.size), error = errno;
        EXPECT_EQ(result, -1);
        EXPECT_EQ(ErrnoName(error), "EINVAL");
    }
    EXPECT_STREQ(reply, "keep");
    ExpectLog(log, {"Bad parameter", "Bad parameter", "Bad parameter"});
    daemon.Stop();
    EXPECT_TRUE(daemon.Lines().empty()) << "the daemon saw a connection";
}

// The one slow case: the daemon reads the frame and never answers.
TEST(Failure, SilentDaemonTimesOutAfterTenSecondsWithNothingLogged)
{
    SyslogCapture log;
    Daemon daemon(AudiodArgs({"--mode", "silent"}), "listening");
    testsupport::ReferenceSleep reference(QIVO_AUDIO_CTRL_WAIT_MS);
    double start = testsupport::MonotonicSeconds();
    int result = QIVOAudioCtrlMultiAirPlayNotify(), error = errno;
    double waited = testsupport::MonotonicSeconds() - start;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ErrnoName(error), "ETIMEDOUT");
    EXPECT_GE(waited, 9.9);
    // Not long after the limit: held to a plain sleep of it in the same run, not to the clock.
    EXPECT_LT(waited, reference.Seconds() + 1.0);
    ExpectLog(log, {});
}

// A daemon that hangs up before reading: depending on who is quicker the write or the read
// fails, and the process never dies of SIGPIPE.
TEST(Failure, DaemonClosingBeforeReadIsAnOrdinaryFailure)
{
    SyslogCapture log;
    Daemon daemon(AudiodArgs({"--mode", "close-before-read"}), "listening");
    for (int i = 0; i < 50; i++) {
        int result = QIVOAudioCtrlMultiAirPlayNotify();
        std::string error = ErrnoName(errno);
        ASSERT_EQ(result, -1);
        EXPECT_TRUE(error == "EPIPE" || error == "ECONNRESET") << error;
        std::vector<std::string> got = log.TakeErrors();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(testsupport::IsHangUpLog(got[0]));
    }
}

TEST(Reply, OneByteIsEnough)
{
    SyslogCapture log;
    Daemon daemon(AudiodArgs({"--reply-size", "1"}), "listening");
    EXPECT_EQ(QIVOAudioCtrlCmd2(), 0);
    ExpectLog(log, {});
}

TEST(Reply, LongerThanTheBufferIsReadOnceAndSucceeds)
{
    SyslogCapture log;
    Daemon daemon(AudiodArgs({"--reply-size", "20000"}), "listening");
    QIVOAudioCtrlFrame frame;
    memset(&frame, 0, sizeof frame);
    frame.opcode = 16;
    std::vector<char> reply(8192, 'x');
    EXPECT_EQ(QIVOAudioCtrlSend(&frame, reply.data(), static_cast<int>(reply.size())), 0);
    EXPECT_EQ(std::string(reply.data(), 2), "OK");
    EXPECT_EQ(QIVOAudioCtrlMultiAirPlayNotify(), 0);
    ExpectLog(log, {});
    daemon.Stop();
    EXPECT_EQ(daemon.Lines(),
              (std::vector<std::string>{"opcode=16 payload=\"\"", "opcode=16 payload=\"\""}));
}

TEST(Reply, ShortReplyLeavesTheRestOfTheBufferZero)
{
    Daemon daemon(AudiodArgs({"--reply-size", "2"}), "listening");
    QIVOAudioCtrlFrame frame;
    memset(&frame, 0, sizeof frame);
    char reply[64];
    memset(reply, 'x', sizeof reply);
    ASSERT_EQ(QIVOAudioCtrlSend(&frame, reply, sizeof reply), 0);
    EXPECT_EQ(std::string(reply, sizeof reply), "OK" + std::string(62, '\0'));
}

TEST(Reply, LateAcceptWithinTheLimitSucceeds)
{
    Daemon daemon(AudiodArgs({"--accept-delay", "300"}), "listening");
    EXPECT_EQ(QIVOAudioCtrlMultiAirPlayNotify(), 0);
}

// The stand-in serves connection after connection without keeping a descriptor of any, and a
// SIGTERM ends it cleanly, its socket file removed.
TEST(Daemon, ManyConnectionsLeakNothingAndStopRemovesTheSocket)
{
    Daemon daemon(AudiodArgs({}), "listening");
    // The fewest descriptors seen over 200 ms: the daemon may still be closing the connection
    // the client has just finished with, but a leak stays.
    auto open_descriptors = [&] {
        std::string dir = "/proc/" + std::to_string(daemon.Pid()) + "/fd";
        long fewest = -1;
        for (int sample = 0; sample < 20; sample++) {
            long n = std::distance(std::filesystem::directory_iterator(dir),
                                   std::filesystem::directory_iterator());
            fewest = fewest < 0 || n < fewest ? n : fewest;
            usleep(10000);
        }
        return fewest;
    };
    ASSERT_EQ(QIVOAudioCtrlCmd1(), 0);
    auto after_one = open_descriptors();
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(QIVOAudioCtrlCmd1(), 0);
    EXPECT_LE(open_descriptors(), after_one);
    EXPECT_EQ(daemon.Stop(), 0);
    EXPECT_EQ(daemon.Lines().size(), 201u);
    EXPECT_NE(access(kSocket, F_OK), 0) << "the socket file is still there";
}

// poll() and not select(): a socket numbered above FD_SETSIZE works.
TEST(Descriptors, SocketAbove1023Works)
{
    Daemon daemon(AudiodArgs({}), "listening");
    testsupport::TakenDescriptors filler(1100);
    ASSERT_TRUE(filler.Taken());
    EXPECT_EQ(QIVOAudioCtrlMultiAirPlayNotify(), 0);
}

}  // namespace
