// equalizer_test.cpp - the default equalizer lookup over small profile files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "cgi.h"
#include "conf.h"
#include "ctrl.h"
#include "syslog_capture.h"

namespace {

using namespace testsupport;

using File = std::optional<std::string>;  // nullopt: the file does not exist

const std::string kEnabled = "audio_enable_equalizer=\"yes\"\naudio_default_equalizer=\"Rock\"\n";
const std::string kSystemOpen =
    "Failed to open the system EQ profile [" QIVO_AUDIO_EQ_SYSTEM_FILE "].";

struct EqCase {
    const char *name;
    File settings;
    File system;
    File user;
    int size;
    int result;
    std::string value;  // the buffer afterwards; "untouched" when left as it was
    std::vector<std::string> logged;
};

void PrintTo(const EqCase &c, std::ostream *os)
{
    *os << c.name;
}

void Place(const char *path, const File &content)
{
    if (content)
        WriteFile(path, *content);
    else
        unlink(path);
}

class Equalizer : public ::testing::TestWithParam<EqCase> {};

TEST_P(Equalizer, Lookup)
{
    SyslogCapture log;
    const EqCase &c = GetParam();
    Place(QIVO_AUDIO_CONF_FILE, c.settings);
    Place(QIVO_AUDIO_EQ_SYSTEM_FILE, c.system);
    Place(QIVO_AUDIO_EQ_USER_FILE, c.user);
    std::vector<char> buffer(static_cast<size_t>(c.size) + 16, '\0');
    snprintf(buffer.data(), buffer.size(), "untouched");
    EXPECT_EQ(QIVOAudioCtrlDefaultEqualizerGet(buffer.data(), c.size), c.result);
    EXPECT_EQ(std::string(buffer.data()), c.value);
    ExpectLogs(log, "ctrl.cpp", c.logged);
}

const std::string kLong(1100, 'x');

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Equalizer, ::testing::Values(
    // Not enabled, or no default: no profile file is searched (a missing one would log).
    EqCase{"EnableAbsent", "audio_default_equalizer=\"Rock\"\n", std::nullopt, std::nullopt,
           64, 0, "untouched", {}},
    EqCase{"NoSettingsFile", std::nullopt, std::nullopt, std::nullopt, 64, 0, "untouched", {}},
    EqCase{"EnabledCapitalYes", "audio_enable_equalizer=\"Yes\"\naudio_default_equalizer=\"Rock\"\n",
           std::nullopt, std::nullopt, 64, 0, "untouched", {}},
    EqCase{"EnabledYesAndSpace", "audio_enable_equalizer=\"yes \"\naudio_default_equalizer=\"Rock\"\n",
           std::nullopt, std::nullopt, 64, 0, "untouched", {}},
    EqCase{"NoDefault", "audio_enable_equalizer=\"yes\"\n", std::nullopt, std::nullopt,
           64, 0, "untouched", {}},
    // Found.
    EqCase{"SystemFileFirst", kEnabled, "Pop:1 2\nRock: 3 4 5 \n", "Rock:9\n", 64, 1, "3 4 5", {}},
    EqCase{"UserFileFallback", kEnabled, "", "Rock:\t7 7\n", 64, 1, "7 7", {}},
    EqCase{"UserAfterSystemWithoutIt", kEnabled, "Pop:1\n", "Jazz:2\nRock:8\n", 64, 1, "8", {}},
    EqCase{"TwoColonsSplitAtTheLast", "audio_enable_equalizer=\"yes\"\naudio_default_equalizer=\"a:b\"\n",
           "a:b:5\n", std::nullopt, 64, 1, "5", {}},
    EqCase{"EmptyValue", kEnabled, "Rock:\n", std::nullopt, 64, 1, "", {}},
    EqCase{"LastLineWithoutLineFeed", kEnabled, "Pop:1\nRock:6", std::nullopt, 64, 1, "6", {}},
    EqCase{"CutToSizeMinusOneBeforeTrim", kEnabled, "Rock:  123456\n", std::nullopt, 5, 1, "12", {}},
    EqCase{"SizeOne", kEnabled, "Rock:123\n", std::nullopt, 1, 1, "", {}},
    EqCase{"BlankLineAfterMatchIsNotRead", kEnabled, "Rock:1\n\n", std::nullopt, 64, 1, "1", {}},
    EqCase{"QuoteIsPartOfValue", kEnabled, "Rock:\"1\"\n", std::nullopt, 64, 1, "\"1\"", {}},
    // Exact names only: a leading part of the name, or an empty name part, is another profile.
    EqCase{"LeadingPartDoesNotMatch",
           "audio_enable_equalizer=\"yes\"\naudio_default_equalizer=\"RockLive\"\n",
           "Rock:1\n:2\nRockLive:3\n", std::nullopt, 64, 1, "3", {}},
    EqCase{"LongerNameDoesNotMatch", kEnabled, "RockLive:1\n", "Rock :2\n", 64, 0, "untouched", {}},
    EqCase{"CaseCounts", kEnabled, "rock:1\n", "ROCK:2\n", 64, 0, "untouched", {}},
    // Not found, and failures.
    EqCase{"InNeitherFile", kEnabled, "Pop:1\n", "Jazz:2\n", 64, 0, "untouched", {}},
    EqCase{"SystemFileMissing", kEnabled, std::nullopt, "Rock:2\n", 64, -1, "untouched",
           {kSystemOpen}},
    EqCase{"UserFileMissing", kEnabled, "Pop:1\n", std::nullopt, 64, -1, "untouched", {}},
    EqCase{"BlankLineBeforeMatch", kEnabled, "Pop:1\n\nRock:2\n", std::nullopt, 64, -1, "untouched",
           {"The EQ profile [\\n] is illegal.", kSystemOpen}},
    EqCase{"CommentBeforeMatchInUserFile", kEnabled, "", "# profiles\nRock:2\n", 64, -1, "untouched",
           {"The EQ profile [# profiles\\n] is illegal."}},
    EqCase{"LongLineLeavesAPieceWithoutColon", kEnabled, "Pop:" + kLong.substr(0, 1019) + "\nRock:1\n",
           std::nullopt, 64, -1, "untouched", {"The EQ profile [\\n] is illegal.", kSystemOpen}},
    EqCase{"LongValueIsCutAtThePiece", kEnabled, "Rock:" + kLong + "\n", std::nullopt, 2048, 1,
           kLong.substr(0, 1018), {}}),
    CaseName());
// clang-format on

// A piece of a profile that the lookup logs, as the log shows it: control characters and
// backslashes as C escapes, hexadecimal in lower case, every other byte (UTF-8 included) as it
// is, and a piece of 1023 control bytes whole (its escapes are about 4 KB).
struct LogTextCase {
    const char *name;
    std::string piece;   // a profile line without a colon
    std::string logged;  // what stands between the brackets
};

void PrintTo(const LogTextCase &c, std::ostream *os)
{
    *os << c.name;
}

class LogText : public ::testing::TestWithParam<LogTextCase> {};

TEST_P(LogText, IsEscapedIntoOneLine)
{
    SyslogCapture log;
    WriteFile(QIVO_AUDIO_CONF_FILE, kEnabled);
    WriteFile(QIVO_AUDIO_EQ_SYSTEM_FILE, GetParam().piece);
    char value[64];
    EXPECT_EQ(QIVOAudioCtrlDefaultEqualizerGet(value, sizeof value), -1);
    ExpectLogs(log, "ctrl.cpp",
               {"The EQ profile [" + GetParam().logged + "] is illegal.", kSystemOpen});
}

std::string Repeat(const std::string &text, size_t times)
{
    std::string all;
    for (size_t i = 0; i < times; i++)
        all += text;
    return all;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LogText, ::testing::Values(
    LogTextCase{"LineFeed", "ab\n", "ab\\n"},
    LogTextCase{"Tab", "a\tb\n", "a\\tb\\n"},
    LogTextCase{"CarriageReturn", "a\rb\n", "a\\rb\\n"},
    LogTextCase{"BackslashDoubled", "a\\b\n", "a\\\\b\\n"},
    LogTextCase{"ControlByteInLowerCaseHex", "a\x1b\n", "a\\x1b\\n"},
    LogTextCase{"Delete", "a\x7f\n", "a\\x7f\\n"},
    LogTextCase{"TildeAsItIs", "a~b\n", "a~b\\n"},
    LogTextCase{"Utf8AsItIs", "B\xc3\xbcro \xe2\x82\xac\n", "B\xc3\xbcro \xe2\x82\xac\\n"},
    LogTextCase{"APieceOfControlBytesWhole", std::string(1023, '\x01'), Repeat("\\x01", 1023)}),
    CaseName());
// clang-format on

}  // namespace
