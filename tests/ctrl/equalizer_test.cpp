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

}  // namespace
