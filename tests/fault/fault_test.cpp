// fault_test.cpp - the faults an appliance meets: read-only and full folders, writers killed in
// the middle of a set, a misbehaving audio daemon during apply, a process with its descriptors
// used up, and many requests at once through the web server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "cgi.h"
#include "child.h"
#include "conf.h"
#include "ctrl.h"
#include "syslog_capture.h"
#include "unix_address.h"
#include "web_server.h"

namespace {

using namespace testsupport;

const char kFolder[] = "/var/packages/Sonavell/etc";
const std::string kSettings = QIVO_AUDIO_CONF_FILE;
const std::string kStore = "/var/packages/Sonavell/etc/multi_airplay.json";

// The error replies' lines, each its SetError call's.
int SaveFailed()
{
    return AirPlayErrorLine("Failed to save multiple AirPlay devices configure");
}
int NotifyFailed()
{
    return AirPlayErrorLine("Failed to notify multiple AirPlay devices changed");
}
int LoadFailed()
{
    return AirPlayErrorLine("Failed to load multiple AirPlay devices configure");
}
int NoShare()
{
    return ShareErrorLine("QIVOShareGetByAttrStr(");
}

bool EndsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Names in the folder, but for the lock files writers leave beside the files they write.
std::set<std::string> FolderEntries()
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(kFolder)) {
        std::string name = entry.path().filename();
        if (!EndsWith(name, ".lock"))
            names.insert(name);
    }
    return names;
}

void MakeFolderReadOnly()
{
    ASSERT_EQ(mount(kFolder, kFolder, nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    ASSERT_EQ(mount(nullptr, kFolder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << strerror(errno);
}

// Puts a 64 KiB tmpfs on the folder holding files, then fills it up.
void MakeFolderFull(const std::vector<std::pair<std::string, std::string>> &files)
{
    ASSERT_EQ(mount("full", kFolder, "tmpfs", 0, "size=64k"), 0) << strerror(errno);
    for (const auto &file : files)
        WriteFile(file.first, file.second);
    int fd = open("/var/packages/Sonavell/etc/filler", O_WRONLY | O_CREAT, 0644);
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "f", 1) > 0) {
    }
    close(fd);
}

enum class Fault { ReadOnly, Full };

struct FolderCase {
    const char *name;
    Fault fault;
};

void PrintTo(const FolderCase &c, std::ostream *os)
{
    *os << c.name;
}

class FaultyFolder : public ::testing::TestWithParam<FolderCase> {
protected:
    void Break(const std::vector<std::pair<std::string, std::string>> &files)
    {
        for (const auto &file : files)
            WriteFile(file.first, file.second);
        if (GetParam().fault == Fault::ReadOnly)
            MakeFolderReadOnly();
        else
            MakeFolderFull(files);
    }
};

TEST_P(FaultyFolder, SettingsSetFailsAndTheOldFileStays)
{
    const std::string old = "audio_enable_equalizer=\"yes\"\naudio_default_equalizer=\"Rock\"\n";
    Break({{kSettings, old}});
    std::set<std::string> before = FolderEntries();
    EXPECT_LT(QIVOAudioConfSet("audio_default_equalizer", std::string(8000, 'x').c_str()), 0);
    EXPECT_LT(QIVOAudioConfSet("audio_new_key", "v"), 0);
    EXPECT_EQ(ReadFile(kSettings), old);
    EXPECT_EQ(FolderEntries(), before) << "a temporary file was left behind";
    char value[16];
    EXPECT_EQ(QIVOAudioConfGet("audio_default_equalizer", value, sizeof value), 1);
    EXPECT_STREQ(value, "Rock");
}

TEST_P(FaultyFolder, ApplyFailsToSaveAndTheStoredSelectionStays)
{
    SyslogCapture log;
    WriteAccessFile();
    Break({{kStore, "[\"Kitchen\"]\n"}});
    std::set<std::string> before = FolderEntries();
    std::string big = "%5B%22" + std::string(8000, 'x') + "%22%5D";
    RunResult run = RunCgi(AIRPLAY_CGI, Post("action=apply&checked=" + big));
    ExpectErrorReply(run, SaveFailed());
    ExpectLogs(log, "audio_multi_airplay.cpp",
               {"Failed to save multiple AirPlay devices configure"});
    EXPECT_EQ(ReadFile(kStore), "[\"Kitchen\"]\n");
    EXPECT_EQ(FolderEntries(), before) << "a temporary file was left behind";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Faults, FaultyFolder, ::testing::Values(
    FolderCase{"ReadOnly", Fault::ReadOnly}, FolderCase{"Full", Fault::Full}), CaseName());
// clang-format on

// apply against each misbehaviour of the daemon: the selection is stored whatever happens, and
// the reply says whether the daemon heard of it.
struct DaemonCase {
    const char *name;
    std::vector<std::string> args;
    bool notified;
    std::vector<std::string> ctrl_logged;
};

void PrintTo(const DaemonCase &c, std::ostream *os)
{
    *os << c.name;
}

class ApplyDuringDaemonFault : public ::testing::TestWithParam<DaemonCase> {};

TEST_P(ApplyDuringDaemonFault, StoresAndAnswers)
{
    SyslogCapture log;
    WriteAccessFile();
    std::vector<std::string> argv = {AUDIOD_PATH};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    Daemon daemon(argv, "listening");
    RunResult run = RunCgi(AIRPLAY_CGI, Post("action=apply&checked=%5B%22Den%22%5D"));
    EXPECT_EQ(ReadFile(kStore), "[\"Den\"]\n");
    if (GetParam().notified) {
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(SplitAnswer(run.out).body, "{\"success\":true}\n");
        EXPECT_TRUE(log.TakeErrors().empty());
        return;
    }
    ExpectErrorReply(run, NotifyFailed());
    ExpectChannelThenEndpointLogs(log, GetParam().ctrl_logged, "audio_multi_airplay.cpp",
                                  "Failed to notify multiple AirPlay devices changed");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Modes, ApplyDuringDaemonFault, ::testing::Values(
    DaemonCase{"Silent", {"--mode", "silent"}, false, {}},
    DaemonCase{"ClosesWithoutAnswer", {"--mode", "close"}, false, {"Failed to read action [Success]"}},
    DaemonCase{"AnswersMoreThanTheBuffer", {"--reply-size", "20000"}, true, {}},
    DaemonCase{"AnswersOneByte", {"--reply-size", "1"}, true, {}},
    DaemonCase{"AcceptsLate", {"--accept-delay", "500"}, true, {}}),
    CaseName());
// clang-format on

// The daemon that hangs up first fails the apply by the write or by the read, whichever loses.
TEST(ApplyDuringDaemonFault, DaemonClosingBeforeReadFailsTheNotification)
{
    SyslogCapture log;
    WriteAccessFile();
    Daemon daemon({AUDIOD_PATH, "--mode", "close-before-read"}, "listening");
    RunResult run = RunCgi(AIRPLAY_CGI, Post("action=apply&checked=%5B%22Den%22%5D"));
    ExpectErrorReply(run, NotifyFailed());
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(ReadFile(kStore), "[\"Den\"]\n");
    std::vector<std::string> logged = log.TakeErrors();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_TRUE(IsHangUpLog(logged[0]));
}

// Anyone may bind the daemon's socket while the daemon is down and never accept: 20 applies at
// once against such a listener each answer within the channel's limits (the connect, then the two
// waits, QIVO_AUDIO_CTRL_WAIT_MS each), with the selection stored and the notification failed.
TEST(ApplyDuringDaemonFault, ListenerThatNeverAcceptsBoundsEveryApply)
{
    WriteAccessFile();
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = testsupport::UnixAddress("/tmp/qivoaudiod.sock");
    ASSERT_EQ(bind(listener, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    const int applies = 20;
    std::vector<RunResult> runs(applies);
    std::vector<double> seconds(applies);
    std::vector<std::thread> clients;
    for (int i = 0; i < applies; i++) {
        clients.emplace_back([&, i] {
            struct timespec start, end;
            clock_gettime(CLOCK_MONOTONIC, &start);
            runs[i] = RunCgi(AIRPLAY_CGI, Post("action=apply&checked=%5B%22Den%22%5D"));
            clock_gettime(CLOCK_MONOTONIC, &end);
            seconds[i] = static_cast<double>(end.tv_sec - start.tv_sec) +
                         (end.tv_nsec - start.tv_nsec) / 1e9;
        });
    }
    for (std::thread &t : clients)
        t.join();
    close(listener);
    const double limit = 3 * QIVO_AUDIO_CTRL_WAIT_MS / 1000.0;
    for (int i = 0; i < applies; i++) {
        ExpectErrorReply(runs[i], NotifyFailed());
        EXPECT_LE(seconds[i], limit + 2) << "apply " << i;
    }
    EXPECT_EQ(ReadFile(kStore), "[\"Den\"]\n");
    RecordProperty("slowest_seconds",
                   std::to_string(*std::max_element(seconds.begin(), seconds.end())));
}

// A FIFO in place of a file that the programs or the platform read: the request is answered at
// once, as for an unreadable file, instead of hanging until a writer turns up.
struct FifoCase {
    const char *name;
    std::string path;
    std::function<void()> expect;
};

void PrintTo(const FifoCase &c, std::ostream *os)
{
    *os << c.name;
}

class FifoInPlace : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoInPlace, IsAnsweredAsAnUnreadableFile)
{
    WriteAccessFile();
    ASSERT_EQ(system("mkdir -p /etc/samba"), 0);
    WriteFile("/etc/samba/smb.conf", "[Music]\npath = /srv/music\n");
    unlink(GetParam().path.c_str());
    ASSERT_EQ(mkfifo(GetParam().path.c_str(), 0644), 0);
    GetParam().expect();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, FifoInPlace, ::testing::Values(
    FifoCase{"AccessFileRefusesTheRequest", "/etc/webcgi/access", [] {
        RunResult run = RunCgi(AIRPLAY_CGI, Get("action=load"));
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_NE(SplitAnswer(run.out).head.find("Status: 403"), std::string::npos) << run.out;
    }},
    FifoCase{"StoreFailsTheLoad", kStore, [] {
        ExpectErrorReply(RunCgi(AIRPLAY_CGI, Get("action=load")), LoadFailed());
    }},
    FifoCase{"ShareFileFindsNoShare", "/etc/samba/smb.conf", [] {
        ExpectErrorReply(RunCgi(SHARE_CGI, Get("action=get_share_name&path=/srv/music")), NoShare());
    }},
    FifoCase{"SystemProfileFailsTheLookup", QIVO_AUDIO_EQ_SYSTEM_FILE, [] {
        SyslogCapture log;
        WriteFile(QIVO_AUDIO_CONF_FILE, "audio_enable_equalizer=\"yes\"\naudio_default_equalizer=\"Rock\"\n");
        char value[16] = "untouched";
        EXPECT_EQ(QIVOAudioCtrlDefaultEqualizerGet(value, sizeof value), -1);
        EXPECT_STREQ(value, "untouched");
        ExpectLogs(log, "ctrl.cpp", {"Failed to open the system EQ profile [" QIVO_AUDIO_EQ_SYSTEM_FILE "]."});
    }},
    FifoCase{"UserProfileFailsTheLookup", QIVO_AUDIO_EQ_USER_FILE, [] {
        WriteFile(QIVO_AUDIO_CONF_FILE, "audio_enable_equalizer=\"yes\"\naudio_default_equalizer=\"Rock\"\n");
        WriteFile(QIVO_AUDIO_EQ_SYSTEM_FILE, "Pop:1\n");
        char value[16] = "untouched";
        EXPECT_EQ(QIVOAudioCtrlDefaultEqualizerGet(value, sizeof value), -1);
    }}),
    CaseName());
// clang-format on

// A process that starts with descriptors 3 to 1100 taken still notifies the daemon.
TEST(Descriptors, ApplyWithEveryDescriptorUpTo1100Open)
{
    WriteAccessFile();
    Daemon daemon({AUDIOD_PATH}, "listening");
    RunResult run;
    {
        TakenDescriptors inherited(1100);  // the program starts with them open
        ASSERT_TRUE(inherited.Taken());
        run = RunCgi(AIRPLAY_CGI, Post("action=apply&checked=%5B%22Den%22%5D"));
    }
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(SplitAnswer(run.out).body, "{\"success\":true}\n");
    daemon.Stop();
    EXPECT_EQ(daemon.Lines(), std::vector<std::string>{"opcode=16 payload=\"\""});
}

// 64 requests at once through the web server: every reply is a whole success or error reply,
// none hangs, and the stored selection is one of those applied.
TEST(Concurrency, SixtyFourRequestsAtOnceThroughTheServer)
{
    Daemon daemon({AUDIOD_PATH}, "listening");
    WebServer server({AIRPLAY_CGI});
    const int requests = 64;
    std::vector<HttpAnswer> answers(requests);
    std::vector<std::thread> clients;
    for (int i = 0; i < requests; i++) {
        clients.emplace_back([&, i] {
            if (i % 2) {
                answers[i] =
                    server.Request({"-u", "alice:alice-pw"}, "airplay_select_cgi?action=load");
            } else {
                answers[i] =
                    server.Request({"-u", "alice:alice-pw", "--data-binary",
                                    "action=apply&checked=%5B%22D" + std::to_string(i) + "%22%5D"},
                                   "airplay_select_cgi");
            }
        });
    }
    for (std::thread &t : clients)
        t.join();
    std::set<std::string> applied;
    for (int i = 0; i < requests; i += 2)
        applied.insert("[\"D" + std::to_string(i) + "\"]\n");
    for (int i = 0; i < requests; i++) {
        ASSERT_EQ(answers[i].status, 200) << "request " << i << ": " << answers[i].body;
        Json::Value reply = ParseJson(answers[i].body);
        ASSERT_TRUE(reply.isObject()) << answers[i].body;
        EXPECT_EQ(reply["success"], true) << answers[i].body;
        if (i % 2) {
            const Json::Value &seen = reply["selectedAirPlay"];
            EXPECT_TRUE(seen.isArray() && seen.size() <= 1) << answers[i].body;
        }
    }
    EXPECT_EQ(applied.count(ReadFile(kStore)), 1u) << ReadFile(kStore);
}

}  // namespace
