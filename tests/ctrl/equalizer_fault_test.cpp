// equalizer_fault_test.cpp - the default equalizer lookup when one of its file calls fails: each
// open, fstat, fdopen, fgets and fclose of each profile file in turn (file_faults.h). A case
// states the lookup's result, its log lines, and that no descriptor is left open.
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case_name.h"
#include "cgi.h"
#include "conf.h"
#include "ctrl.h"
#include "file_faults.h"
#include "syslog_capture.h"

namespace {

using filefault::Call;
using testsupport::WriteFile;

const char kSystem[] = QIVO_AUDIO_EQ_SYSTEM_FILE;
const char kUser[] = QIVO_AUDIO_EQ_USER_FILE;
const char kSystemFailed[] =
    "Failed to open the system EQ profile [" QIVO_AUDIO_EQ_SYSTEM_FILE "].";

long OpenDescriptors()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
}

struct FaultCase {
    const char *name;
    filefault::Fault fault;
    int result;
    std::string value;  // the value found, or "untouched"
    std::vector<std::string> logged;
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class EqualizerFault : public ::testing::TestWithParam<FaultCase> {};

// The profile is on the user file's second line, so that the system file is read to its end
// first (two lines, then its end) and the user file is searched after it.
TEST_P(EqualizerFault, LookupEndsAsStatedAndLeavesNothingOpen)
{
    const FaultCase &c = GetParam();
    WriteFile(QIVO_AUDIO_CONF_FILE,
              "audio_enable_equalizer=\"yes\"\naudio_default_equalizer=\"Rock\"\n");
    WriteFile(kSystem, "Pop: 1\nJazz: 2\n");
    WriteFile(kUser, "Soul: 3\nRock: 4 5\n");
    testsupport::SyslogCapture log;
    char value[64] = "untouched";
    long before = OpenDescriptors();
    filefault::Arm(c.fault);
    int result = QIVOAudioCtrlDefaultEqualizerGet(value, sizeof value);
    filefault::Disarm();
    closelog();  // the C library keeps its log socket open once a message was sent
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(value, c.value.c_str());
    EXPECT_EQ(OpenDescriptors(), before) << "a descriptor is left open";
    testsupport::ExpectLogs(log, "ctrl.cpp", c.logged);
}

filefault::Fault At(const char *path, Call call, int at = 0)
{
    return filefault::Fault{path, call, at};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Calls, EqualizerFault, ::testing::Values(
    FaultCase{"NoFault", At("/none", Call::Open), 1, "4 5", {}},
    FaultCase{"SystemFileOpenFails", At(kSystem, Call::Open), -1, "untouched", {kSystemFailed}},
    FaultCase{"SystemFileFstatFails", At(kSystem, Call::Fstat), -1, "untouched", {kSystemFailed}},
    FaultCase{"SystemFileFdopenFails", At(kSystem, Call::Fdopen), -1, "untouched", {kSystemFailed}},
    FaultCase{"SystemFileFirstReadFails", At(kSystem, Call::Fgets, 0), -1, "untouched", {kSystemFailed}},
    FaultCase{"SystemFileReadFailsInTheMiddle", At(kSystem, Call::Fgets, 1), -1, "untouched",
              {kSystemFailed}},
    FaultCase{"SystemFileReadFailsAtItsEnd", At(kSystem, Call::Fgets, 2), -1, "untouched",
              {kSystemFailed}},
    // A stream read to its end has been searched whole: its close failing changes nothing.
    FaultCase{"SystemFileCloseFails", At(kSystem, Call::Fclose), 1, "4 5", {}},
    FaultCase{"UserFileOpenFails", At(kUser, Call::Open), -1, "untouched", {}},
    FaultCase{"UserFileFstatFails", At(kUser, Call::Fstat), -1, "untouched", {}},
    FaultCase{"UserFileFdopenFails", At(kUser, Call::Fdopen), -1, "untouched", {}},
    FaultCase{"UserFileReadFailsBeforeTheProfile", At(kUser, Call::Fgets, 1), -1, "untouched", {}},
    FaultCase{"UserFileCloseFails", At(kUser, Call::Fclose), 1, "4 5", {}}),
    testsupport::CaseName());
// clang-format on

}  // namespace
