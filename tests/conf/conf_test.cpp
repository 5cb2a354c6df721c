// conf_test.cpp - libtunecfg's four exports on the real settings and defaults files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "cgi.h"
#include "conf.h"
#include "syslog_capture.h"

namespace {

using namespace testsupport;

const std::string kSettings = QIVO_AUDIO_CONF_FILE;
const std::string kDefaults = QIVO_AUDIO_DEFAULT_CONF_FILE;

class Conf : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(kSettings, "audio_key=\"settings\"\n");
        WriteFile(kDefaults, "audio_key=\"defaults\"\n");
    }
    SyslogCapture log_;
};

// Bad arguments: the one message, the bad-argument result, nothing touched.
struct BadArgCase {
    const char *name;
    std::function<int(char *buffer)> call;
    int result;
};

void PrintTo(const BadArgCase &c, std::ostream *os)
{
    *os << c.name;
}

class BadArguments : public Conf, public ::testing::WithParamInterface<BadArgCase> {};

TEST_P(BadArguments, LogOnceAndTouchNothing)
{
    char buffer[16] = "untouched";
    EXPECT_EQ(GetParam().call(buffer), GetParam().result);
    ExpectLogs(log_, "conf.cpp", {"Parameter error."});
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(ReadFile(kSettings), "audio_key=\"settings\"\n");
    EXPECT_EQ(ReadFile(kDefaults), "audio_key=\"defaults\"\n");
    EXPECT_EQ(ReadFile(kSettings + ".lock"), "<absent>");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, BadArguments, ::testing::Values(
    BadArgCase{"GetNullKey", [](char *b) { return QIVOAudioConfGet(nullptr, b, 16); }, -1},
    BadArgCase{"GetNullBuffer", [](char *) { return QIVOAudioConfGet("audio_key", nullptr, 16); }, -1},
    BadArgCase{"GetSizeZero", [](char *b) { return QIVOAudioConfGet("audio_key", b, 0); }, -1},
    BadArgCase{"GetSizeNegative", [](char *b) { return QIVOAudioConfGet("audio_key", b, -1); }, -1},
    BadArgCase{"GetSizeMin", [](char *b) { return QIVOAudioConfGet("audio_key", b, INT_MIN); }, -1},
    BadArgCase{"SetNullKey", [](char *) { return QIVOAudioConfSet(nullptr, "v"); }, -1},
    BadArgCase{"SetNullValue", [](char *) { return QIVOAudioConfSet("audio_key", nullptr); }, -1},
    BadArgCase{"CheckNullKey", [](char *) { return QIVOAudioConfCheck(nullptr, "v", 0); }, 0},
    BadArgCase{"CheckNullValue", [](char *) { return QIVOAudioConfCheck("audio_key", nullptr, 0); }, 0},
    BadArgCase{"DefaultCheckNullKey", [](char *) { return QIVOAudioDefaultConfCheck(nullptr, "v", 0); }, 0},
    BadArgCase{"DefaultCheckNullValue",
               [](char *) { return QIVOAudioDefaultConfCheck("audio_key", nullptr, -7); }, 0}),
    CaseName());
// clang-format on

TEST_F(Conf, SizeOneIsAcceptedAndGivesTheEmptyString)
{
    char buffer[4] = "xyz";
    EXPECT_EQ(QIVOAudioConfGet("audio_key", buffer, 1), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(log_.TakeErrors().empty());
}

TEST_F(Conf, EachExportNamesItsOwnFile)
{
    char buffer[32];
    ASSERT_EQ(QIVOAudioConfGet("audio_key", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "settings");
    EXPECT_EQ(QIVOAudioConfCheck("audio_key", "settings", 0), 1);
    EXPECT_EQ(QIVOAudioConfCheck("audio_key", "defaults", 0), 0);
    EXPECT_EQ(QIVOAudioDefaultConfCheck("audio_key", "defaults", 0), 1);
    EXPECT_EQ(QIVOAudioDefaultConfCheck("audio_key", "settings", 0), 0);
    EXPECT_EQ(QIVOAudioConfSet("audio_key", "changed"), 0);
    EXPECT_EQ(ReadFile(kSettings), "audio_key=\"changed\"\n");
    EXPECT_EQ(ReadFile(kDefaults), "audio_key=\"defaults\"\n");
    EXPECT_TRUE(log_.TakeErrors().empty());
}

TEST_F(Conf, CheckPassesItsThirdArgumentOn)
{
    WriteFile(kSettings, "audio_enable_equalizer=\"yes\"\n");
    EXPECT_EQ(QIVOAudioConfCheck("audio_enable_equalizer", "YES", 0), 0);  // exact
    EXPECT_EQ(QIVOAudioConfCheck("audio_enable_equalizer", "YES", 1), 1);  // any other: no case
    EXPECT_EQ(QIVOAudioConfCheck("audio_enable_equalizer", "YES", -5), 1);
    EXPECT_EQ(QIVOAudioConfCheck("audio_absent", "yes", 0), 0);
}

TEST_F(Conf, GetOfAbsentKeyOrFileIsNotSet)
{
    char buffer[8] = "same";
    EXPECT_EQ(QIVOAudioConfGet("audio_absent", buffer, sizeof buffer), 0);
    ASSERT_EQ(unlink(kSettings.c_str()), 0);
    EXPECT_EQ(QIVOAudioConfGet("audio_key", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "same");
}

TEST_F(Conf, SetWritesTheQuotedLineIntoANewFile)
{
    ASSERT_EQ(unlink(kSettings.c_str()), 0);
    EXPECT_EQ(QIVOAudioConfSet("audio_enable_equalizer", "yes"), 0);
    EXPECT_EQ(QIVOAudioConfSet("audio_default_equalizer", ""), 0);
    EXPECT_EQ(ReadFile(kSettings),
              "audio_enable_equalizer=\"yes\"\naudio_default_equalizer=\"\"\n");
    struct stat st;
    ASSERT_EQ(stat(kSettings.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(Conf, SetReplacesInPlaceAndKeepsEveryOtherByteAndTheMode)
{
    WriteFile(kSettings,
              "# audio settings\r\nb = 1\naudio_key=\"old\"\n\naudio_key=\"second\"\nz=2");
    ASSERT_EQ(chmod(kSettings.c_str(), 0640), 0);
    EXPECT_EQ(QIVOAudioConfSet("audio_key", "new"), 0);
    EXPECT_EQ(QIVOAudioConfSet("audio_added", "v"), 0);
    EXPECT_EQ(ReadFile(kSettings),
              "# audio settings\r\nb = 1\naudio_key=\"new\"\n\naudio_key=\"second\"\n"
              "z=2\naudio_added=\"v\"\n");
    struct stat st;
    ASSERT_EQ(stat(kSettings.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

struct RoundTripCase {
    const char *name;
    std::string value;
};

void PrintTo(const RoundTripCase &c, std::ostream *os)
{
    *os << c.name;
}

class RoundTrip : public Conf, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, ValueReadsBackAsStored)
{
    ASSERT_EQ(QIVOAudioConfSet("audio_value", GetParam().value.c_str()), 0);
    char buffer[256];
    ASSERT_EQ(QIVOAudioConfGet("audio_value", buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer, GetParam().value);
    EXPECT_EQ(QIVOAudioConfCheck("audio_value", GetParam().value.c_str(), 0), 1);
    EXPECT_EQ(ReadFile(kSettings),
              "audio_key=\"settings\"\naudio_value=\"" + GetParam().value + "\"\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, RoundTrip, ::testing::Values(
    RoundTripCase{"Plain", "Rock"},
    RoundTripCase{"Empty", ""},
    RoundTripCase{"InnerQuote", "a\"b"},
    RoundTripCase{"Quoted", "\"quoted\""},
    RoundTripCase{"LoneQuote", "\""},
    RoundTripCase{"Equals", "x=y=z"},
    RoundTripCase{"OuterSpaces", "  spaced out  "},
    RoundTripCase{"Hash", "# not a comment"},
    RoundTripCase{"Utf8", "B\xc3\xbcro"}),
    CaseName());
// clang-format on

struct RefusedCase {
    const char *name;
    std::string key;
    std::string value;
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

class Refused : public Conf, public ::testing::WithParamInterface<RefusedCase> {};

// Such a line would not read back, or would let a value forge other keys.
TEST_P(Refused, SetLeavesTheFileUntouched)
{
    EXPECT_LT(QIVOAudioConfSet(GetParam().key.c_str(), GetParam().value.c_str()), 0);
    EXPECT_EQ(ReadFile(kSettings), "audio_key=\"settings\"\n");
    EXPECT_TRUE(log_.TakeErrors().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Refused, ::testing::Values(
    RefusedCase{"EmptyKey", "", "v"},
    RefusedCase{"KeyWithEquals", "audio=key", "v"},
    RefusedCase{"KeyWithSpace", "audio key", "v"},
    RefusedCase{"KeyWithTab", "audio\tkey", "v"},
    RefusedCase{"KeyWithLineFeed", "audio\nkey", "v"},
    RefusedCase{"KeyWithControl", "audio\x01", "v"},
    RefusedCase{"KeyStartingAComment", "#hash", "v"},
    RefusedCase{"ValueWithLineFeed", "audio_key", "x\"\naudio_enable_equalizer=\"yes"},
    RefusedCase{"ValueWithCarriageReturn", "audio_key", "x\ry"},
    RefusedCase{"ValueWithTab", "audio_key", "x\ty"},
    RefusedCase{"ValueWithDelete", "audio_key", "x\x7fy"}),
    CaseName());
// clang-format on

// Keys are compared exactly: a key that set would refuse is never found, whatever the file holds.
struct ExactKeyCase {
    const char *name;
    std::string file;
    std::string key;
};

void PrintTo(const ExactKeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExactKey : public Conf, public ::testing::WithParamInterface<ExactKeyCase> {};

TEST_P(ExactKey, IsNotFound)
{
    WriteFile(kSettings, GetParam().file);
    char value[16] = "untouched";
    EXPECT_EQ(QIVOAudioConfGet(GetParam().key.c_str(), value, sizeof value), 0);
    EXPECT_STREQ(value, "untouched");
    EXPECT_EQ(QIVOAudioConfCheck(GetParam().key.c_str(), "1", 0), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ExactKey, ::testing::Values(
    ExactKeyCase{"CommentLineIsNoKey", "#k=\"1\"\n", "#k"},
    ExactKeyCase{"TrailingBlankIsNotTheKey", "a=\"1\"\n", "a "},
    ExactKeyCase{"EqualsInTheKeyIsNotALinePrefix", "a=b=\"1\"\n", "a=b"},
    ExactKeyCase{"LeadingBlankIsNotTheKey", "a=\"1\"\n", " a"}),
    CaseName());
// clang-format on

// What stands at the settings file's path, made by each case's make() in the test's own world.
struct FileKindCase {
    const char *name;
    std::function<void()> make;
};

void PrintTo(const FileKindCase &c, std::ostream *os)
{
    *os << c.name;
}

class FileKind : public Conf, public ::testing::WithParamInterface<FileKindCase> {
protected:
    // The next case of the same process must not meet this one's FIFO.
    void TearDown() override
    {
        std::filesystem::remove(kSettings);
        std::filesystem::remove("/tmp/fifo");
    }
};

// The results of get, set and check on the file, and the peak memory of the process that ran
// them, from a child that is killed if it takes more than 10 seconds.
struct KindRun {
    int get = 0, set = 0, check = 0;
    bool finished = false;
    long peak_kib = 0;
};

KindRun RunOnFileKind()
{
    int results[2];
    EXPECT_EQ(pipe(results), 0);
    pid_t child = fork();
    if (child == 0) {
        alarm(10);
        char value[64];
        int r[3] = {QIVOAudioConfGet("audio_key", value, sizeof value),
                    QIVOAudioConfSet("audio_key", "new"),
                    QIVOAudioConfCheck("audio_key", "new", 0)};
        _exit(write(results[1], r, sizeof r) == sizeof r ? 0 : 1);
    }
    close(results[1]);
    KindRun run;
    int r[3];
    bool got = read(results[0], r, sizeof r) == sizeof r;
    close(results[0]);
    int status = 0;
    struct rusage usage;
    wait4(child, &status, 0, &usage);
    run.finished = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (got) {
        run.get = r[0];
        run.set = r[1];
        run.check = r[2];
    }
    run.peak_kib = usage.ru_maxrss;
    return run;
}

// A FIFO, a device, a folder or a file of one endless line in place of the settings file: every
// call answers at once with a failure, memory stays small, nothing is written or left behind.
TEST_P(FileKind, FailsAtOnceWithinBoundedMemoryAndLeavesItAsItWas)
{
    std::filesystem::remove(kSettings);
    GetParam().make();
    struct stat before;
    ASSERT_EQ(lstat(kSettings.c_str(), &before), 0);
    KindRun run = RunOnFileKind();
    ASSERT_TRUE(run.finished) << "a call hung or the process died";
    EXPECT_EQ(run.get, -1);
    EXPECT_EQ(run.set, -1);
    EXPECT_EQ(run.check, -1);
    EXPECT_LT(run.peak_kib, 64 * 1024) << "peak memory " << run.peak_kib << " KiB";
    struct stat after;
    ASSERT_EQ(lstat(kSettings.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ReadFile(kSettings + ".tmp"), "<absent>");
    RecordProperty("peak_kib", std::to_string(run.peak_kib));
}

// A sparse file: its 1.5 GB of zero bytes hold no line feed and take no memory of the test's.
void MakeOneEndlessLine()
{
    int fd = open(kSettings.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "audio_key=\"", 11), 11);
    ASSERT_EQ(ftruncate(fd, 1536LL * 1024 * 1024), 0);
    close(fd);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, FileKind, ::testing::Values(
    FileKindCase{"Fifo", [] { ASSERT_EQ(mkfifo(kSettings.c_str(), 0644), 0); }},
    FileKindCase{"Folder", [] { ASSERT_EQ(mkdir(kSettings.c_str(), 0755), 0); }},
    FileKindCase{"LinkToDevZero", [] { ASSERT_EQ(symlink("/dev/zero", kSettings.c_str()), 0); }},
    FileKindCase{"LinkToFifo", [] {
        ASSERT_EQ(mkfifo("/tmp/fifo", 0644), 0);
        ASSERT_EQ(symlink("/tmp/fifo", kSettings.c_str()), 0);
    }},
    FileKindCase{"OneLineOf1500MB", MakeOneEndlessLine}),
    CaseName());
// clang-format on

// A set through a symbolic link replaces the file it leads to; the link stays a link.
TEST_F(Conf, SetThroughALinkReplacesItsTargetAndKeepsTheLink)
{
    std::filesystem::remove(kSettings);
    WriteFile("/tmp/real.conf", "audio_other=\"1\"\naudio_key=\"old\"\n");
    ASSERT_EQ(symlink("/tmp/real.conf", kSettings.c_str()), 0);
    ASSERT_EQ(QIVOAudioConfSet("audio_key", "new"), 0);
    struct stat st;
    ASSERT_EQ(lstat(kSettings.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile("/tmp/real.conf"), "audio_other=\"1\"\naudio_key=\"new\"\n");
    char value[16];
    EXPECT_EQ(QIVOAudioConfGet("audio_key", value, sizeof value), 1);
    EXPECT_STREQ(value, "new");
}

TEST_F(Conf, SetThroughALinkThatLeadsNowhereFailsAndCreatesNothing)
{
    std::filesystem::remove(kSettings);
    ASSERT_EQ(symlink("/tmp/missing/real.conf", kSettings.c_str()), 0);
    EXPECT_EQ(QIVOAudioConfSet("audio_key", "new"), -1);
    EXPECT_FALSE(std::filesystem::exists("/tmp/missing"));
}

// Whether text is a whole settings file as writers leave it: complete lines of key="value".
bool IsWholeFile(const std::string &text)
{
    if (text.empty() || text.back() != '\n')
        return false;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = text.substr(start, nl - start);
        size_t eq = line.find("=\"");
        if (eq == std::string::npos || eq == 0 || line.back() != '"' || line.size() < eq + 3)
            return false;
    }
    return true;
}

TEST_F(Conf, ConcurrentWritersLoseNoKeyAndReadersSeeNoTornFile)
{
    const int writers = 8, sets = 25;
    pid_t reader = fork();
    if (reader == 0) {
        int torn = 0;
        for (int i = 0; i < 4000; i++) {
            std::string text = ReadFile(kSettings);
            if (!IsWholeFile(text))
                torn++;
        }
        _exit(torn == 0 ? 0 : 1);
    }
    std::vector<pid_t> children;
    for (int w = 0; w < writers; w++) {
        pid_t pid = fork();
        if (pid == 0) {
            std::string key = "audio_writer_" + std::to_string(w);
            int failed = 0;
            for (int i = 0; i < sets; i++)
                failed += QIVOAudioConfSet(key.c_str(), std::to_string(i).c_str()) != 0;
            _exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader saw a torn file";
    for (int w = 0; w < writers; w++) {
        char buffer[16];
        std::string key = "audio_writer_" + std::to_string(w);
        ASSERT_EQ(QIVOAudioConfGet(key.c_str(), buffer, sizeof buffer), 1) << key;
        EXPECT_STREQ(buffer, std::to_string(sets - 1).c_str());
    }
    EXPECT_TRUE(IsWholeFile(ReadFile(kSettings)));
}

}  // namespace
