// equalizer_profile_test.cpp - how the lookup opens the profile files: for reading only (the
// system profile may lie on a read-only mount), closed on exec, on whatever descriptor the system
// gives (0 when standard input is closed), and closed again after every lookup, whatever lies
// in the profile's place.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "case_name.h"
#include "cgi.h"
#include "conf.h"
#include "ctrl.h"
#include "descriptor_probe.h"
#include "syslog_capture.h"

namespace {

using testsupport::WriteFile;

const char kEnabled[] = "audio_enable_equalizer=\"yes\"\naudio_default_equalizer=\"Rock\"\n";

int LookUp(std::string *value = nullptr)
{
    char buffer[64] = "";
    int result = QIVOAudioCtrlDefaultEqualizerGet(buffer, sizeof buffer);
    if (value)
        *value = buffer;
    return result;
}

long OpenDescriptors()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
}

TEST(EqualizerProfile, OnAReadOnlyMountIsRead)
{
    WriteFile(QIVO_AUDIO_CONF_FILE, kEnabled);
    WriteFile(QIVO_AUDIO_EQ_SYSTEM_FILE, "Rock: 4 2 0\n");
    const char *folder = "/var/packages/Sonavell/target/etc";
    ASSERT_EQ(mount(folder, folder, nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    ASSERT_EQ(mount(nullptr, folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << strerror(errno);
    std::string value;
    EXPECT_EQ(LookUp(&value), 1);
    EXPECT_EQ(value, "4 2 0");
    umount(folder);
}

TEST(EqualizerProfile, IsOpenedSoThatNoExecInheritsIt)
{
    WriteFile(QIVO_AUDIO_CONF_FILE, kEnabled);
    WriteFile(QIVO_AUDIO_EQ_SYSTEM_FILE, "Pop: 1\n");
    WriteFile(QIVO_AUDIO_EQ_USER_FILE, "Rock: 3\n");
    descprobe::Arm();
    EXPECT_EQ(LookUp(), 1);
    std::vector<descprobe::Stream> streams = descprobe::Disarm();
    ASSERT_EQ(streams.size(), 2u);  // the system profile, then the user's
    for (const descprobe::Stream &stream : streams)
        EXPECT_TRUE(stream.close_on_exec) << "descriptor " << stream.fd;
}

TEST(EqualizerProfile, WorksWithStandardInputClosed)
{
    WriteFile(QIVO_AUDIO_CONF_FILE, kEnabled);
    WriteFile(QIVO_AUDIO_EQ_SYSTEM_FILE, "Rock: 4 2 0\n");
    pid_t child = fork();
    if (child == 0) {
        close(0);  // the first descriptor the lookup opens is then 0
        _exit(LookUp() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Whatever lies in each profile's place, repeated lookups leave as many descriptors open as
// there were: a caller that lives long must not run out.
struct PlaceCase {
    const char *name;
    std::function<void()> place;
    int result;
};

void PrintTo(const PlaceCase &c, std::ostream *os)
{
    *os << c.name;
}

void Fifo(const char *path)
{
    unlink(path);
    ASSERT_EQ(mkfifo(path, 0644), 0);
}

class ProfilePlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ProfilePlace, RepeatedLookupsLeaveNoDescriptorOpen)
{
    testsupport::SyslogCapture log;
    WriteFile(QIVO_AUDIO_CONF_FILE, kEnabled);
    GetParam().place();
    ASSERT_EQ(LookUp(), GetParam().result);
    long before = OpenDescriptors();
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(LookUp(), GetParam().result);
        log.TakeErrors();  // a full log queue would hold the next lookup's message
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ProfilePlace, ::testing::Values(
    PlaceCase{"FoundInTheSystemProfile", [] { WriteFile(QIVO_AUDIO_EQ_SYSTEM_FILE, "Rock: 1\n"); }, 1},
    PlaceCase{"FoundInTheUserProfile", [] {
        WriteFile(QIVO_AUDIO_EQ_SYSTEM_FILE, "Pop: 1\n");
        WriteFile(QIVO_AUDIO_EQ_USER_FILE, "Rock: 2\n"); }, 1},
    PlaceCase{"InNeither", [] {
        WriteFile(QIVO_AUDIO_EQ_SYSTEM_FILE, "Pop: 1\n");
        WriteFile(QIVO_AUDIO_EQ_USER_FILE, "Jazz: 2\n"); }, 0},
    PlaceCase{"SystemProfileIsAFifo", [] { Fifo(QIVO_AUDIO_EQ_SYSTEM_FILE); }, -1},
    PlaceCase{"UserProfileIsAFifo", [] {
        WriteFile(QIVO_AUDIO_EQ_SYSTEM_FILE, "Pop: 1\n");
        Fifo(QIVO_AUDIO_EQ_USER_FILE); }, -1}),
    testsupport::CaseName());
// clang-format on

}  // namespace
