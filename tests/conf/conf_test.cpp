// conf_test.cpp - libtunecfg's four exports on the emulated appliance's settings and defaults
// files: each reaches its own file through the utility library's stand-in. The rules of those
// files (format, quoting, what is refused, links, FIFOs, locks) are the utility library's, tested
// with its stand-in in appliance/tests/vkit_file_test.cpp; libtunecfg's own contract, against a
// scripted double, in tests/contract/conf_contract_test.cpp.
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

// Runs the four configuration functions against real settings and defaults files, checking
// results, file contents and logged errors. The fixture rewrites both files before each test, so a
// change made by one test does not reach the next. Tests that expect success also require the
// captured error log to be empty, while the bad-argument table requires exactly one message.
const std::string kSettings = QIVO_AUDIO_CONF_FILE;
const std::string kDefaults = QIVO_AUDIO_DEFAULT_CONF_FILE;

class Conf : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both files hold the same key with different values, so an answer taken from the wrong
        // file shows at once.
        WriteFile(kSettings, "audio_key=\"settings\"\n");
        WriteFile(kDefaults, "audio_key=\"defaults\"\n");
    }
    // Being a member, the capture exists before SetUp runs and lasts until the test's fixture is
    // destroyed.
    SyslogCapture log_;
};

// Bad arguments: the one message, the bad-argument result, nothing touched.
struct BadArgCase {
    const char *name;
    // Receives the test's 16-byte buffer; only the Get rows with a usable buffer pass it on, and
    // the others ignore it.
    std::function<int(char *buffer)> call;
    // A bad argument gives -1 from Get and Set but 0 from the two checks, the same 0 as for a
    // value that does not match.
    int result;
};

void PrintTo(const BadArgCase &c, std::ostream *os)
{
    *os << c.name;
}

class BadArguments : public Conf, public ::testing::WithParamInterface<BadArgCase> {};

TEST_P(BadArguments, LogOnceAndTouchNothing)
{
    // The known text makes any write visible, even a lone terminator at the front.
    char buffer[16] = "untouched";
    EXPECT_EQ(GetParam().call(buffer), GetParam().result);
    ExpectLogs(log_, "conf.cpp", {"Parameter error."});
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(ReadFile(kSettings), "audio_key=\"settings\"\n");
    EXPECT_EQ(ReadFile(kDefaults), "audio_key=\"defaults\"\n");
    // ReadFile gives "<absent>" for a file it cannot open, so this expects that no lock file was
    // left beside the settings.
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
    // One byte holds just the terminator. The result 1 means the key was found and is not a
    // length: reading "settings" into 32 bytes also gives 1.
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
    // The write comes last because the checks above rely on the value from SetUp; the reads after
    // it show that only the settings file changed.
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
    // A negative third argument ignores case just as 1 does, so only 0 asks for an exact match.
    EXPECT_EQ(QIVOAudioConfCheck("audio_enable_equalizer", "YES", -5), 1);
    // An absent key gives 0, the same as a different value.
    EXPECT_EQ(QIVOAudioConfCheck("audio_absent", "yes", 0), 0);
}

}  // namespace
