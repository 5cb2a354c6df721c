// tools_test.cpp - tunecfg and audioctl end to end: the installed programs on the real paths,
// against the daemon stand-in.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "call_site.h"
#include "case_name.h"
#include "cgi.h"
#include "child.h"
#include "conf.h"
#include "ctrl.h"
#include "foreign_listener.h"
#include "other_account.h"
#include "unix_address.h"

namespace {

using namespace testsupport;

RunResult Tool(const std::string &program, std::vector<std::string> args,
               std::vector<std::string> env = {})
{
    RunSpec job;
    job.argv = {program};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.env = InheritedEnv();
    for (const std::string &setting : env) {  // in place of an inherited one of its name
        // The name keeps its '=', so that "PATH=x" replaces PATH= but leaves a variable such as
        // PATH_MORE alone. A setting must hold a '=': without one, npos + 1 is 0, and the empty
        // name would match and remove every inherited entry.
        std::string name = setting.substr(0, setting.find('=') + 1);
        job.env.erase(std::remove_if(job.env.begin(), job.env.end(),
                                     [&](const std::string &e) { return e.rfind(name, 0) == 0; }),
                      job.env.end());
        job.env.push_back(setting);
    }
    return Run(job);
}

// The environment that runs a tool with the utility library double of vkit_lengths.cpp, whose
// values are as long as their keys say; the sanitizers' runtime, which would come first, is
// told that the double comes before it.
std::vector<std::string> WithLengthsDouble()
{
    // LD_PRELOAD cannot name a file whose path holds a blank, as a build folder's may: the
    // double is preloaded from this case's own /tmp.
    const char copy[] = "/tmp/libvkit_lengths.so";
    // This overload throws when the copy fails, so a missing double ends the test here rather than
    // letting the tool run with the real library.
    std::filesystem::copy_file(VKIT_LENGTHS, copy,
                               std::filesystem::copy_options::overwrite_existing);
    // Tool() replaces an inherited ASAN_OPTIONS with the one returned here, so the old options
    // have to be carried over. "detect_leaks=1" becomes "detect_leaks=1:verify_asan_link_order=0";
    // with none set, no leading colon is added.
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    return {std::string("LD_PRELOAD=") + copy,
            "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"};
}

struct TunecfgCase {
    const char *name;
    std::string settings;  // the settings file before
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string settings_after;  // "" : as before
    std::string err_has = "";    // what the message on standard error holds
};

// Without this overload GoogleTest would show a failing case as the raw bytes of the struct.
void PrintTo(const TunecfgCase &c, std::ostream *os)
{
    *os << c.name;
}

// Used by the TEST_P table alone, whose tests run as Table/Tunecfg. The plain TEST(Tunecfg, ...)
// cases form a separate suite, Tunecfg, on GoogleTest's own base class, so anything added to this
// fixture would not reach them.
class Tunecfg : public ::testing::TestWithParam<TunecfgCase> {};

TEST_P(Tunecfg, ExitStatusOutputAndFile)
{
    const TunecfgCase &c = GetParam();
    WriteFile(QIVO_AUDIO_CONF_FILE, c.settings);
    // CheckDefault expects Flat for a key that kOn does not hold, so it can pass only when the
    // tool reads this second file.
    WriteFile(QIVO_AUDIO_DEFAULT_CONF_FILE, "audio_default_equalizer=\"Flat\"\n");
    RunResult run = Tool(TUNECFG_TOOL, c.args);
    EXPECT_EQ(run.exit_status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    // Standard error must be empty exactly when the expected status is 0. A check that merely
    // differs, as in CheckDifferentCase, exits 1 and so has to print something too.
    EXPECT_EQ(run.err.empty(), c.status == 0) << run.err;
    // An empty err_has is found at position 0, so this line then demands nothing; the usage cases
    // rest on the line above, which wants some message.
    EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
    // Also run for the failing cases: a refused or impossible set must leave the file byte for
    // byte as it was.
    EXPECT_EQ(ReadFile(QIVO_AUDIO_CONF_FILE),
              c.settings_after.empty() ? c.settings : c.settings_after);
}

const std::string kOn = "audio_enable_equalizer=\"yes\"\n";
// 9000 bytes are more than the 8192 that tunecfg get starts with, so the value comes out whole
// only if the buffer grows.
const std::string kLongValue(9000, 'v');
// Makes a line too long for the reader. The set must fail with exit 3 and the text of EMSGSIZE,
// and leave the settings as they were, instead of storing a line that could not be read back.
const std::string kTooLongValue(70000, 'v');

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Tunecfg, ::testing::Values(
    TunecfgCase{"GetFound", kOn, {"get", "audio_enable_equalizer"}, 0, "yes\n", ""},
    TunecfgCase{"GetAbsent", kOn, {"get", "audio_other"}, 1, "", "", "'audio_other' is not set"},
    TunecfgCase{"GetPrintsALongValueWhole", kOn + "audio_long=\"" + kLongValue + "\"\n",
                {"get", "audio_long"}, 0, kLongValue + "\n", ""},
    TunecfgCase{"GetRefusedKey", kOn, {"get", "#audio"}, 2, "", "", "refused key '#audio'"},
    TunecfgCase{"SetAppends", kOn, {"set", "audio_default_equalizer", "Rock"}, 0, "",
                kOn + "audio_default_equalizer=\"Rock\"\n"},
    TunecfgCase{"SetRefusedKey", kOn, {"set", "bad key", "v"}, 2, "", "", "refused key 'bad key'"},
    TunecfgCase{"SetRefusedValue", kOn, {"set", "audio_key", "a\nb"}, 2, "", "",
                "refused value for 'audio_key'"},
    TunecfgCase{"SetOfAValueBeyondAscii", kOn, {"set", "audio_key", "caf\xc3\xa9"}, 0, "",
                kOn + "audio_key=\"caf\xc3\xa9\"\n"},
    TunecfgCase{"SetOfALineTheReaderWouldRefuse", kOn, {"set", "audio_key", kTooLongValue}, 3, "", "",
                "cannot write " QIVO_AUDIO_CONF_FILE ": Message too long"},
    TunecfgCase{"CheckEqual", kOn, {"check", "audio_enable_equalizer", "yes"}, 0, "", ""},
    TunecfgCase{"CheckDifferentCase", kOn, {"check", "audio_enable_equalizer", "YES"}, 1, "", ""},
    TunecfgCase{"CheckIgnoringCase", kOn, {"check", "audio_enable_equalizer", "YES", "--ignore-case"}, 0, "", ""},
    TunecfgCase{"CheckDefault", kOn, {"check-default", "audio_default_equalizer", "Flat"}, 0, "", ""},
    TunecfgCase{"UsageMissingValue", kOn, {"set", "audio_key"}, 2, "", ""},
    TunecfgCase{"UsageCheckWithAWordTooMany", kOn, {"check", "audio_enable_equalizer", "yes", "extra"},
                2, "", "", "check takes KEY, VALUE and perhaps --ignore-case"},
    TunecfgCase{"UsageUnknownCommand", kOn, {"frobnicate"}, 2, "", ""}),
    CaseName());
// clang-format on

TEST(Tunecfg, AnUnwritableFileIsNamedWithTheCause)
{
    // Has to come before the mounts, after which nothing in the folder can be written.
    WriteFile(QIVO_AUDIO_CONF_FILE, kOn);
    const char *folder = "/var/packages/Sonavell/etc";
    // Binding the folder onto itself gives it a mount of its own, which the next call can make
    // read-only without touching the rest of the file system. It takes two calls because Linux
    // ignores MS_RDONLY while a bind mount is being created. A read-only mount also stops root,
    // whom permission bits would not.
    ASSERT_EQ(mount(folder, folder, nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    ASSERT_EQ(mount(nullptr, folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << strerror(errno);
    RunResult run = Tool(TUNECFG_TOOL, {"set", "audio_key", "v"});
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(run.err, "tunecfg: cannot write " QIVO_AUDIO_CONF_FILE
                       ": Read-only file system (storing 'audio_key')\n");
    // Reading still works on the read-only mount and shows that the failed set left the content
    // alone.
    EXPECT_EQ(ReadFile(QIVO_AUDIO_CONF_FILE), kOn);
}

// The settings folder is the web server's user's. That user links the settings file to a file of
// root's; root's set rewrites nothing and makes no lock file beside that file.
TEST(Tunecfg, ASetAsRootFollowsNoLinkOfAnotherUser)
{
    SKIP_WITHOUT_OTHER_ACCOUNT(account);
    const char *folder = "/var/packages/Sonavell/etc";
    const char *victim = "/tmp/root/victim.txt";
    std::filesystem::create_directories("/tmp/root");
    ASSERT_EQ(chmod("/tmp/root", 0700), 0);
    WriteFile(victim, "root's own\n");
    ASSERT_EQ(chmod(victim, 0600), 0);
    ASSERT_EQ(chown(folder, account.uid, account.gid), 0);
    ASSERT_EQ(AsAccount(account,
                        [&] {
                            unlink(QIVO_AUDIO_CONF_FILE);
                            return symlink(victim, QIVO_AUDIO_CONF_FILE) == 0 ? 0 : 1;
                        }),
              0);
    RunResult run = Tool(TUNECFG_TOOL, {"set", "volume", "42"});
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(run.err, "tunecfg: cannot write " QIVO_AUDIO_CONF_FILE
                       ": Permission denied (storing 'volume')\n");
    EXPECT_EQ(ReadFile(victim), "root's own\n");
    EXPECT_FALSE(std::filesystem::exists(std::string(victim) + ".lock"));
    EXPECT_FALSE(std::filesystem::exists(std::string(QIVO_AUDIO_CONF_FILE) + ".lock"));
}

// tunecfg get's buffer starts at 8 KiB and doubles up to 1 MiB: a value is printed whole when it
// fits with room to spare, at every step, up to 1 MiB less two bytes; one byte more is refused.
struct GetCase {
    const char *name;
    // Tells the double what to answer: "len_8191" yields a value of 8191 bytes, while "absent" and
    // "unreadable" bring about the other outcomes.
    std::string key;
    int status;
    size_t printed;  // bytes of the value printed, when found
    std::string err_has;
};

void PrintTo(const GetCase &c, std::ostream *os)
{
    *os << c.name;
}

class TunecfgGet : public ::testing::TestWithParam<GetCase> {};

TEST_P(TunecfgGet, PrintsTheValueWholeOrExitsAsStated)
{
    const GetCase &c = GetParam();
    // The values come from the preloaded double, so no settings file is written first.
    RunResult run = Tool(TUNECFG_TOOL, {"get", c.key}, WithLengthsDouble());
    EXPECT_EQ(run.exit_status, c.status) << run.err;
    if (c.status == 0) {
        // The extra byte is the newline after the value. With lengths of up to a mebibyte, a
        // mismatch here shows as two plain numbers beside the long texts of the next check.
        EXPECT_EQ(run.out.size(), c.printed + 1);
        EXPECT_EQ(run.out, std::string(c.printed, 'v') + "\n");
        EXPECT_EQ(run.err, "");
    } else {
        // A value that cannot be printed whole must not be printed in part, so standard output has
        // to stay empty.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
    }
}

// Makes a case that succeeds: a length of 8191 gives the key "len_8191", status 0 and 8191
// expected bytes. The lengths in the table sit on both sides of a buffer's size less two: 8192 - 2
// = 8190 still fits the first buffer, 8191 needs the second, and 1048576 - 2 = 1048574 is the last
// that is printed.
GetCase Printed(const char *name, size_t len)
{
    return GetCase{name, "len_" + std::to_string(len), 0, len, ""};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lengths, TunecfgGet, ::testing::Values(
    Printed("Empty", 0),
    Printed("FillsTheFirstBuffer", 8190),
    Printed("OneMoreTakesTheSecond", 8191),
    Printed("FillsTheSecondBuffer", 16382),
    Printed("OneMoreTakesTheThird", 16383),
    Printed("FillsThe64KiBBuffer", 65534),
    Printed("OneMoreTakesThe128KiBBuffer", 65535),
    Printed("FillsTheHalfMiBBuffer", 524286),
    Printed("OneMoreTakesTheLast", 524287),
    Printed("OneUnderTheBound", 1048573),
    Printed("AtTheBound", 1048574),
    GetCase{"OneOverTheBound", "len_1048575", 3, 0, "longer than 1048574 bytes; not printed"},
    GetCase{"FarOverTheBound", "len_5000000", 3, 0, "longer than 1048574 bytes; not printed"},
    GetCase{"Absent", "absent", 1, 0, "'absent' is not set"},
    GetCase{"Refused", "bad key", 2, 0, "refused key 'bad key'"},
    GetCase{"UnreadableFile", "unreadable", 3, 0,
            "cannot read " QIVO_AUDIO_CONF_FILE ": Input/output error"}),
    CaseName());
// clang-format on

// What a tool printed must reach its reader: into a full device, the write fails, and so does
// the tool, naming the cause, whatever it would have answered.
struct FullCase {
    const char *name;
    std::string command;  // run by the shell with standard output on /dev/full
};

void PrintTo(const FullCase &c, std::ostream *os)
{
    *os << c.name;
}

class FullOutput : public ::testing::TestWithParam<FullCase> {};

// Runs command (the tools named $TUNECFG and $AUDIOCTL) with standard output on /dev/full and
// checks that it failed, saying why.
void ExpectFailsIntoAFullDevice(const std::string &command, testsupport::CallSite where = HERE)
{
    TRACE_CALL(where);
    RunSpec job;
    job.argv = {"/bin/sh", "-c", "exec " + command + " >/dev/full"};
    job.env = InheritedEnv();
    job.env.push_back("TUNECFG=" TUNECFG_TOOL);
    job.env.push_back("AUDIOCTL=" AUDIOCTL_TOOL);
    RunResult run = testsupport::Run(job);
    EXPECT_EQ(run.exit_status, 3) << run.err;
    EXPECT_NE(run.err.find("cannot write standard output: No space left on device"),
              std::string::npos)
        << run.err;
}

TEST_P(FullOutput, FailsWithExitThreeAndSaysSo)
{
    WriteFile(QIVO_AUDIO_CONF_FILE,
              "audio_key=\"value\"\naudio_long=\"" + std::string(20000, 'v') + "\"\n");
    Daemon daemon({AUDIOD_PATH}, "listening");
    ExpectFailsIntoAFullDevice(GetParam().command);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Tools, FullOutput, ::testing::Values(
    FullCase{"TunecfgGet", "\"$TUNECFG\" get audio_key"},
    FullCase{"TunecfgGetOfMoreThanABuffer", "\"$TUNECFG\" get audio_long"},
    FullCase{"TunecfgHelp", "\"$TUNECFG\" --help"},
    FullCase{"AudioctlList", "\"$AUDIOCTL\" --list"},
    FullCase{"AudioctlVerbose", "\"$AUDIOCTL\" -v 16"},
    FullCase{"AudioctlEqualizerDefault", "\"$AUDIOCTL\" eq-default"}),
    CaseName());
// clang-format on

// A reply longer than the C library's own buffer of standard output: printed whole at the end,
// so that its failed write is told by its cause as well.
TEST(FullOutput, AudioctlVerboseOfAReplyOfEightKibibytesFailsWithExitThreeAndSaysSo)
{
    testsupport::ForeignListener daemon({0, 0}, std::string(8192, 'A'));
    ASSERT_TRUE(daemon.Listening());
    ExpectFailsIntoAFullDevice("\"$AUDIOCTL\" -v 16");
    EXPECT_EQ(daemon.Heard(), 8196u);
}

// Standard output closed before the tool starts: what it has to print is lost, and it fails
// saying so; with nothing to print, nothing is lost.
struct ClosedCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string err;
};

void PrintTo(const ClosedCase &c, std::ostream *os)
{
    *os << c.name;
}

class ClosedOutput : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedOutput, FailsOnlyWhenSomethingWasToBePrinted)
{
    WriteFile(QIVO_AUDIO_CONF_FILE, "audio_key=\"value\"\n");
    RunSpec job;
    job.argv = {"/bin/sh", "-c", "exec \"$TUNECFG\" \"$@\" >&-", "sh"};
    job.argv.insert(job.argv.end(), GetParam().args.begin(), GetParam().args.end());
    job.env = InheritedEnv();
    job.env.push_back("TUNECFG=" TUNECFG_TOOL);
    RunResult run = testsupport::Run(job);
    EXPECT_EQ(run.exit_status, GetParam().status) << run.err;
    EXPECT_EQ(run.err, GetParam().err);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Tunecfg, ClosedOutput, ::testing::Values(
    ClosedCase{"GetHasAValueToPrint", {"get", "audio_key"}, 3,
               "tunecfg: cannot write standard output: Bad file descriptor\n"},
    ClosedCase{"SetPrintsNothing", {"set", "audio_key", "v"}, 0, ""}),
    CaseName());
// clang-format on

TEST(Tunecfg, HelpGoesToStandardOutputAndExitsZero)
{
    RunResult run = Tool(TUNECFG_TOOL, {"--help"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.out.find("usage: tunecfg get KEY"), std::string::npos);
}

struct AudioctlCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> daemon_heard;
    std::string out_has;
    std::string err_has = "";
};

void PrintTo(const AudioctlCase &c, std::ostream *os)
{
    *os << c.name;
}

class Audioctl : public ::testing::TestWithParam<AudioctlCase> {};

TEST_P(Audioctl, SendsTheCommandAndExitsWithItsResult)
{
    const AudioctlCase &c = GetParam();
    Daemon daemon({AUDIOD_PATH}, "listening");
    RunResult run = Tool(AUDIOCTL_TOOL, c.args);
    EXPECT_EQ(run.exit_status, c.status) << run.err;
    EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
    daemon.Stop();
    EXPECT_EQ(daemon.Lines(), c.daemon_heard);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Audioctl, ::testing::Values(
    AudioctlCase{"NotifyAirPlay", {"notify-airplay"}, 0, {"opcode=16 payload=\"\""}, ""},
    AudioctlCase{"CommandWithoutArgument", {"7"}, 0, {"opcode=7 payload=\"\""}, ""},
    AudioctlCase{"CommandWithInteger", {"8", "-5"}, 0, {"opcode=8 payload=\"-5\""}, ""},
    AudioctlCase{"TenValues", {"38", "1.5", "-2", "0", "0", "0", "0", "0", "0", "0", "12"}, 0,
                 {"opcode=38 payload=\"1.5 -2.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 12.0\""}, ""},
    AudioctlCase{"VerboseShowsTheReply", {"-v", "16"}, 0, {"opcode=16 payload=\"\""},
                 "reply (2 bytes): \"OK\""},
    AudioctlCase{"OpcodeNotInTheSet", {"14"}, 2, {}, ""},
    AudioctlCase{"OpcodeWithABlank", {" 16"}, 2, {}, ""},
    AudioctlCase{"OpcodeWithALeadingZero", {"016"}, 2, {}, ""},
    AudioctlCase{"OpcodeWithASign", {"+16"}, 2, {}, ""},
    AudioctlCase{"OpcodeInHex", {"0x10"}, 2, {}, ""},
    AudioctlCase{"NotANumberIsNoValue", {"38", "nan", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, 2, {}, ""},
    AudioctlCase{"InfinityIsNoValue", {"38", "1", "inf", "0", "0", "0", "0", "0", "0", "0", "0"}, 2, {}, ""},
    AudioctlCase{"HexFloatIsNoValue", {"38", "0x1p3", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, 2, {}, ""},
    AudioctlCase{"OutOfRangeIsNoValue", {"38", "1e39", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, 2, {}, ""},
    AudioctlCase{"ValueWithABlank", {"38", " 1", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, 2, {}, ""},
    AudioctlCase{"DecimalFormsOfValues", {"38", ".5", "+2", "1e1", "-0", "3.", "0", "0", "0", "0", "0"}, 0,
                 {"opcode=38 payload=\"0.5 2.0 10.0 -0.0 3.0 0.0 0.0 0.0 0.0 0.0\""}, ""},
    AudioctlCase{"ExponentsOfEveryForm", {"38", "1E1", "2e-1", "1e+1", "0", "0", "0", "0", "0", "0", "0"}, 0,
                 {"opcode=38 payload=\"10.0 0.2 10.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0\""}, ""},
    AudioctlCase{"UnderflowIsNoValue", {"38", "1e-50", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, 2, {}, ""},
    AudioctlCase{"ElevenValues", {"38", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, 2, {}, ""},
    AudioctlCase{"IntegerExpected", {"8", "five"}, 2, {}, ""},
    AudioctlCase{"OpcodeEmpty", {""}, 2, {}, ""},
    AudioctlCase{"OpcodeOneWithALeadingZero", {"01"}, 2, {}, ""},
    AudioctlCase{"OpcodeInOctal", {"010"}, 2, {}, ""},
    AudioctlCase{"IntegerZero", {"8", "0"}, 0, {"opcode=8 payload=\"0\""}, ""},
    AudioctlCase{"IntegerLargest", {"8", "2147483647"}, 0, {"opcode=8 payload=\"2147483647\""}, ""},
    AudioctlCase{"IntegerSmallest", {"8", "-2147483648"}, 0, {"opcode=8 payload=\"-2147483648\""}, ""},
    AudioctlCase{"IntegerEmpty", {"8", ""}, 2, {}, ""},
    AudioctlCase{"IntegerMinusAlone", {"8", "-"}, 2, {}, ""},
    AudioctlCase{"IntegerWithALeadingZero", {"8", "01"}, 2, {}, ""},
    AudioctlCase{"IntegerInOctal", {"8", "010"}, 2, {}, ""},
    AudioctlCase{"IntegerInHex", {"8", "0x10"}, 2, {}, ""},
    AudioctlCase{"IntegerWithAPlus", {"8", "+5"}, 2, {}, ""},
    AudioctlCase{"IntegerWithABlank", {"8", " 5"}, 2, {}, ""},
    AudioctlCase{"IntegerMinusZero", {"8", "-0"}, 2, {}, ""},
    AudioctlCase{"IntegerOneOverTheLargest", {"8", "2147483648"}, 2, {}, ""},
    AudioctlCase{"IntegerOneUnderTheSmallest", {"8", "-2147483649"}, 2, {}, ""},
    AudioctlCase{"IntegerFarOutOfRange", {"8", "99999999999"}, 2, {}, ""},
    AudioctlCase{"IntegerThatWouldWrapAround64Bits", {"8", "18446744073709551621"}, 2, {}, ""},
    AudioctlCase{"ValueAPointAlone", {"38", ".", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, 2, {}, ""},
    AudioctlCase{"ValueAMinusAlone", {"38", "-", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, 2, {}, ""},
    AudioctlCase{"ValueAnExponentAlone", {"38", "e5", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, 2, {}, ""},
    AudioctlCase{"ValueAnExponentWithoutDigits", {"38", "1e", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, 2, {}, ""},
    AudioctlCase{"NineValuesAreTooFew", {"38", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, 2, {}, "",
                 "command 38 takes 10 values"},
    AudioctlCase{"ListsEveryCommand", {"--list"}, 0, {}, "39  QIVOAudioCtrlCmd39Int"}),
    CaseName());
// clang-format on

// Why the daemon did not answer, as the failing step's error says it.
struct SilenceCase {
    const char *name;
    std::vector<std::string> daemon;  // empty: none runs
    std::string err;
};

void PrintTo(const SilenceCase &c, std::ostream *os)
{
    *os << c.name;
}

class AudioctlSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(AudioctlSilence, ExitsOneAndSaysWhy)
{
    // Stays null for the case without a daemon; otherwise it keeps the daemon running until the
    // test ends.
    std::unique_ptr<Daemon> daemon;
    if (!GetParam().daemon.empty())
        daemon = std::make_unique<Daemon>(GetParam().daemon, "listening");
    RunResult run = Tool(AUDIOCTL_TOOL, {"notify-airplay"});
    EXPECT_EQ(run.exit_status, 1);
    // Compares the whole message, so extra output fails too. The 16 is the command that
    // notify-airplay sends, as the NotifyAirPlay case of the table above shows.
    EXPECT_EQ(run.err, "audioctl: the daemon did not answer command 16: " + GetParam().err + "\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, AudioctlSilence, ::testing::Values(
    SilenceCase{"NoDaemon", {}, "No such file or directory"},
    SilenceCase{"DaemonHangsUpWithoutAReply", {AUDIOD_PATH, "--mode", "close"}, "Connection reset by peer"}),
    CaseName());
// clang-format on

// A socket another account listens on first is sent nothing, and the refusal is the cause given.
TEST(Audioctl, ASocketOfAnotherUserIsSentNothing)
{
    SKIP_WITHOUT_OTHER_ACCOUNT(account);
    ForeignListener squatter(account);
    ASSERT_TRUE(squatter.Listening());
    RunResult run = Tool(AUDIOCTL_TOOL, {"notify-airplay"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "audioctl: the daemon did not answer command 16: Operation not permitted\n");
    EXPECT_EQ(squatter.Heard(), 0u);
}

// audioctl -v shows a reply's bytes as text only where they are printable ASCII: DEL, a control
// character and a byte beyond ASCII are escaped, quotes and backslashes too.
TEST(Audioctl, VerboseEscapesWhatIsNotPrintable)
{
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = UnixAddress(QIVO_AUDIO_CTRL_SOCKET);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::thread daemon([listener] {
        int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        char frame[sizeof(QIVOAudioCtrlFrame)];
        size_t got = 0;
        for (ssize_t n;
             got < sizeof frame && (n = read(conn, frame + got, sizeof frame - got)) > 0;)
            got += static_cast<size_t>(n);
        const char reply[] = "a\x7f\x01\xe9\"\\";
        (void)!write(conn, reply, sizeof reply - 1);
        close(conn);
    });
    RunResult run = Tool(AUDIOCTL_TOOL, {"-v", "16"});
    daemon.join();
    close(listener);
    unlink(QIVO_AUDIO_CTRL_SOCKET);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find("reply (6 bytes): \"a\\x7f\\x01\\xe9\\\"\\\\\"\n"), std::string::npos)
        << run.out;
}

TEST(Tunecfg, CheckOfASettingsFileThatIsAFolderFails)
{
    std::filesystem::remove(QIVO_AUDIO_CONF_FILE);
    std::filesystem::create_directory(QIVO_AUDIO_CONF_FILE);
    RunResult run = Tool(TUNECFG_TOOL, {"check", "audio_key", "v"});
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(run.err, "tunecfg: cannot read " QIVO_AUDIO_CONF_FILE ": Invalid argument\n");
    std::filesystem::remove(QIVO_AUDIO_CONF_FILE);
}

// eq-default prints the profile's value; a search that fails (here a line without a colon
// before the profile) is exit 3, not "not found".
struct EqualizerCase {
    const char *name;
    std::string system_profiles;
    int status;
    std::string out;
};

void PrintTo(const EqualizerCase &c, std::ostream *os)
{
    *os << c.name;
}

class AudioctlEqualizer : public ::testing::TestWithParam<EqualizerCase> {};

TEST_P(AudioctlEqualizer, DefaultExitsAndPrintsAsTheLookupEnds)
{
    WriteFile(QIVO_AUDIO_CONF_FILE,
              "audio_enable_equalizer=\"yes\"\naudio_default_equalizer=\"Rock\"\n");
    WriteFile(QIVO_AUDIO_EQ_SYSTEM_FILE, GetParam().system_profiles);
    RunResult run = Tool(AUDIOCTL_TOOL, {"eq-default"});
    EXPECT_EQ(run.exit_status, GetParam().status);
    EXPECT_EQ(run.out, GetParam().out);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, AudioctlEqualizer, ::testing::Values(
    EqualizerCase{"Found", "Pop:1 1\nRock: 4 2 0 \n", 0, "found: 4 2 0\n"},
    EqualizerCase{"IllegalLineBeforeTheProfile", "Pop 1 1\nRock: 4 2 0\n", 3,
                  "failed (see the system log)\n"}),
    CaseName());
// clang-format on

}  // namespace
