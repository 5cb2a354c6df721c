// equalizer_contract_test.cpp - the default equalizer lookup against the scripted utility
// library: what it does with each answer of the settings get and of the trim, whatever the
// platform behind them (the profile files themselves are real).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "cgi.h"
#include "ctrl.h"
#include "syslog_capture.h"
#include "vkit_double.h"

namespace {

using testsupport::WriteFile;

const std::string kSystemOpen =
    "Failed to open the system EQ profile [" QIVO_AUDIO_EQ_SYSTEM_FILE "].";

struct AnswerCase {
    const char *name;
    vkitdouble::Script script;
    std::string system_profile;
    int result;
    std::string value;  // the buffer afterwards
    std::vector<std::string> logged;
};

void PrintTo(const AnswerCase &c, std::ostream *os)
{
    *os << c.name;
}

vkitdouble::Script Settings(vkitdouble::Get enabled, vkitdouble::Get profile, int trim = 0)
{
    vkitdouble::Script script;
    script.gets["audio_enable_equalizer"] = enabled;
    script.gets["audio_default_equalizer"] = profile;
    script.trim_result = trim;
    return script;
}

const vkitdouble::Get kYes{1, "yes"};
const vkitdouble::Get kRock{1, "Rock"};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, TheLookupActsOnWhatEachCallAnswered)
{
    const AnswerCase &c = GetParam();
    testsupport::SyslogCapture log;
    WriteFile(QIVO_AUDIO_EQ_SYSTEM_FILE, c.system_profile);
    vkitdouble::Use(c.script);
    char value[64] = "untouched";
    EXPECT_EQ(QIVOAudioCtrlDefaultEqualizerGet(value, sizeof value), c.result);
    EXPECT_EQ(std::string(value), c.value);
    testsupport::ExpectLogs(log, "ctrl.cpp", c.logged);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Answers, ::testing::Values(
    AnswerCase{"Found", Settings(kYes, kRock), "Rock: 4 2 \n", 1, "4 2", {}},
    // A get that answers "not found" has found nothing, whatever it left in the buffer.
    AnswerCase{"EnabledNotFoundThoughTheBufferSaysYes", Settings({0, "yes"}, kRock),
               "Rock: 4\n", 0, "untouched", {}},
    AnswerCase{"EnabledGetFailedThoughTheBufferSaysYes", Settings({-1, "yes"}, kRock),
               "Rock: 4\n", 0, "untouched", {}},
    AnswerCase{"ProfileNotFoundThoughTheBufferNamesOne", Settings(kYes, {0, "Rock"}),
               "Rock: 4\n", 0, "untouched", {}},
    AnswerCase{"EnabledIsAnotherWord", Settings({1, "YES"}, kRock), "Rock: 4\n", 0, "untouched", {}},
    // A trim that fails makes the lookup fail, its text logged with C escapes.
    AnswerCase{"TrimFails", Settings(kYes, kRock, -1), "Rock:\x01 4\t2\\\n", -1, "\x01 4\t2\\\n",
               {"Failed to trim [\\x01 4\\t2\\\\\\n].", kSystemOpen}}),
    testsupport::CaseName());
// clang-format on

TEST(Answers, TheTrimIsAskedForBothEndsOfTheValue)
{
    WriteFile(QIVO_AUDIO_EQ_SYSTEM_FILE, "Rock: 4 \n");
    vkitdouble::Use(Settings(kYes, kRock));
    char value[64];
    ASSERT_EQ(QIVOAudioCtrlDefaultEqualizerGet(value, sizeof value), 1);
    std::vector<vkitdouble::Call> calls = vkitdouble::Calls();
    ASSERT_EQ(calls.size(), 3u);  // the two gets, then the trim
    EXPECT_EQ(calls[0].key, "audio_enable_equalizer");
    EXPECT_EQ(calls[1].key, "audio_default_equalizer");
    EXPECT_EQ(calls[2].function, "trim");
    EXPECT_EQ(calls[2].value, " 4 \n");
    EXPECT_EQ(calls[2].mode, 0);
}

}  // namespace
