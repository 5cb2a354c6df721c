// vkit_file_test.cpp - the utility library stand-in's key/value files as a settings file is kept
// in them: what a set writes and replaces, what it refuses, what a get finds, what stands in the
// file's place (FIFOs, folders, links, endless lines), and many writers at once. Every call is
// the stand-in's own, with the line format libtunecfg hands it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "files.h"
#include "other_account.h"
#include "vkit.h"

// The writer's flushes and lock, seen from this test: the stand-in's objects are linked into it,
// so these definitions are the calls it makes. Each passes to the C library; while a case arms
// them, fsync records the path of what it flushes, and the first exclusive flock runs the case's
// step once the lock is taken (what another process might do then).
namespace calls {
bool armed = false;
std::vector<std::string> flushed;
std::function<void()> after_lock;
}  // namespace calls

extern "C" int fsync(int fd)
{
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (calls::armed) {
        char path[PATH_MAX] = "";
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t len = readlink(link.c_str(), path, sizeof path - 1);
        calls::flushed.push_back(len > 0 ? std::string(path, static_cast<size_t>(len)) : "?");
    }
    return real(fd);
}

extern "C" int flock(int fd, int operation)
{
    static auto real = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
    int result = real(fd, operation);
    if (calls::armed && operation == LOCK_EX && calls::after_lock) {
        auto step = calls::after_lock;
        calls::after_lock = nullptr;
        step();
    }
    return result;
}

namespace {

using testsupport::CaseName;
using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kFile = "/tmp/vkit/audio.conf";
const char kLine[] = "%s=\"%s\"\n";  // the line libtunecfg has the library write

int Get(const char *key, char *value, int size)
{
    return QVKITFileGetKeyValue(kFile.c_str(), key, value, size, 0);
}

int Set(const char *key, const char *value)
{
    return QVKITFileSetKeyValue(kFile.c_str(), key, value, kLine);
}

int Check(const char *key, const char *value, int mode)
{
    return QVKITFileCheckKeyValue(kFile.c_str(), key, value, mode);
}

class File : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories("/tmp/vkit");
        std::filesystem::remove(kFile);  // a link or a FIFO an earlier case left
        WriteFile(kFile, "audio_key=\"settings\"\n");
    }
};

TEST_F(File, GetOfAbsentKeyOrFileIsNotSet)
{
    char buffer[8] = "same";
    EXPECT_EQ(Get("audio_absent", buffer, sizeof buffer), 0);
    ASSERT_EQ(unlink(kFile.c_str()), 0);
    EXPECT_EQ(Get("audio_key", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "same");
}

TEST_F(File, SetWritesTheQuotedLineIntoANewFile)
{
    ASSERT_EQ(unlink(kFile.c_str()), 0);
    EXPECT_EQ(Set("audio_enable_equalizer", "yes"), 0);
    EXPECT_EQ(Set("audio_default_equalizer", ""), 0);
    EXPECT_EQ(ReadFile(kFile), "audio_enable_equalizer=\"yes\"\naudio_default_equalizer=\"\"\n");
    struct stat st;
    ASSERT_EQ(stat(kFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(File, SetReplacesInPlaceAndKeepsEveryOtherByteAndTheMode)
{
    WriteFile(kFile, "# audio settings\r\nb = 1\naudio_key=\"old\"\n\naudio_key=\"second\"\nz=2");
    ASSERT_EQ(chmod(kFile.c_str(), 0640), 0);
    EXPECT_EQ(Set("audio_key", "new"), 0);
    EXPECT_EQ(Set("audio_added", "v"), 0);
    EXPECT_EQ(ReadFile(kFile),
              "# audio settings\r\nb = 1\naudio_key=\"new\"\n\naudio_key=\"second\"\n"
              "z=2\naudio_added=\"v\"\n");
    struct stat st;
    ASSERT_EQ(stat(kFile.c_str(), &st), 0);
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

class RoundTrip : public File, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, ValueReadsBackAsStored)
{
    ASSERT_EQ(Set("audio_value", GetParam().value.c_str()), 0);
    char buffer[256];
    ASSERT_EQ(Get("audio_value", buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer, GetParam().value);
    EXPECT_EQ(Check("audio_value", GetParam().value.c_str(), 0), 1);
    EXPECT_EQ(ReadFile(kFile),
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

class Refused : public File, public ::testing::WithParamInterface<RefusedCase> {};

// Such a line would not read back, or would let a value forge other keys.
TEST_P(Refused, SetLeavesTheFileUntouched)
{
    EXPECT_LT(Set(GetParam().key.c_str(), GetParam().value.c_str()), 0);
    EXPECT_EQ(ReadFile(kFile), "audio_key=\"settings\"\n");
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

class ExactKey : public File, public ::testing::WithParamInterface<ExactKeyCase> {};

TEST_P(ExactKey, IsNotFound)
{
    WriteFile(kFile, GetParam().file);
    char value[16] = "untouched";
    EXPECT_EQ(Get(GetParam().key.c_str(), value, sizeof value), 0);
    EXPECT_STREQ(value, "untouched");
    EXPECT_EQ(Check(GetParam().key.c_str(), "1", 0), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ExactKey, ::testing::Values(
    ExactKeyCase{"CommentLineIsNoKey", "#k=\"1\"\n", "#k"},
    ExactKeyCase{"TrailingBlankIsNotTheKey", "a=\"1\"\n", "a "},
    ExactKeyCase{"EqualsInTheKeyIsNotALinePrefix", "a=b=\"1\"\n", "a=b"},
    ExactKeyCase{"LeadingBlankIsNotTheKey", "a=\"1\"\n", " a"}),
    CaseName());
// clang-format on

// A NUL byte would end the value for a get but not for a check: the line is no setting for
// either, and a set keeps it as it stands.
TEST_F(File, ALineHoldingANulIsNoSettingForGetAndCheckAlike)
{
    const std::string nul_line("audio_key=\"ab\0cd\"\n", 18);
    WriteFile(kFile, nul_line);
    char value[16] = "untouched";
    EXPECT_EQ(Get("audio_key", value, sizeof value), 0);
    EXPECT_STREQ(value, "untouched");
    EXPECT_EQ(Check("audio_key", "ab", 0), 0);
    WriteFile(kFile, nul_line + "audio_key=\"2\"\n");
    EXPECT_EQ(Get("audio_key", value, sizeof value), 1);
    EXPECT_STREQ(value, "2");
    EXPECT_EQ(Check("audio_key", "2", 0), 1);
    ASSERT_EQ(Set("audio_key", "3"), 0);
    EXPECT_EQ(ReadFile(kFile), nul_line + "audio_key=\"3\"\n");
}

// What stands at the settings file's path, made by each case's make() in the test's own world.
struct FileKindCase {
    const char *name;
    std::function<void()> make;
};

void PrintTo(const FileKindCase &c, std::ostream *os)
{
    *os << c.name;
}

class FileKind : public File, public ::testing::WithParamInterface<FileKindCase> {
protected:
    // The next case of the same process must not meet this one's FIFO.
    void TearDown() override
    {
        std::filesystem::remove(kFile);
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
        int r[3] = {Get("audio_key", value, sizeof value), Set("audio_key", "new"),
                    Check("audio_key", "new", 0)};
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
    std::filesystem::remove(kFile);
    GetParam().make();
    struct stat before;
    ASSERT_EQ(lstat(kFile.c_str(), &before), 0);
    KindRun run = RunOnFileKind();
    ASSERT_TRUE(run.finished) << "a call hung or the process died";
    EXPECT_EQ(run.get, -1);
    EXPECT_EQ(run.set, -1);
    EXPECT_EQ(run.check, -1);
    EXPECT_LT(run.peak_kib, 64 * 1024) << "peak memory " << run.peak_kib << " KiB";
    struct stat after;
    ASSERT_EQ(lstat(kFile.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ReadFile(kFile + ".tmp"), "<absent>");
    RecordProperty("peak_kib", std::to_string(run.peak_kib));
}

// A sparse file: its 1.5 GB of zero bytes hold no line feed and take no memory of the test's.
void MakeOneEndlessLine()
{
    int fd = open(kFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "audio_key=\"", 11), 11);
    ASSERT_EQ(ftruncate(fd, 1536LL * 1024 * 1024), 0);
    close(fd);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, FileKind, ::testing::Values(
    FileKindCase{"Fifo", [] { ASSERT_EQ(mkfifo(kFile.c_str(), 0644), 0); }},
    FileKindCase{"Folder", [] { ASSERT_EQ(mkdir(kFile.c_str(), 0755), 0); }},
    FileKindCase{"LinkToDevZero", [] { ASSERT_EQ(symlink("/dev/zero", kFile.c_str()), 0); }},
    FileKindCase{"LinkToFifo", [] {
        ASSERT_EQ(mkfifo("/tmp/fifo", 0644), 0);
        ASSERT_EQ(symlink("/tmp/fifo", kFile.c_str()), 0);
    }},
    FileKindCase{"OneLineOf1500MB", MakeOneEndlessLine}),
    CaseName());
// clang-format on

// A set through a symbolic link replaces the file it leads to; the link stays a link.
TEST_F(File, SetThroughALinkReplacesItsTargetAndKeepsTheLink)
{
    std::filesystem::remove(kFile);
    WriteFile("/tmp/real.conf", "audio_other=\"1\"\naudio_key=\"old\"\n");
    ASSERT_EQ(symlink("/tmp/real.conf", kFile.c_str()), 0);
    ASSERT_EQ(Set("audio_key", "new"), 0);
    struct stat st;
    ASSERT_EQ(lstat(kFile.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile("/tmp/real.conf"), "audio_other=\"1\"\naudio_key=\"new\"\n");
    char value[16];
    EXPECT_EQ(Get("audio_key", value, sizeof value), 1);
    EXPECT_STREQ(value, "new");
}

TEST_F(File, SetThroughALinkThatLeadsNowhereFailsAndCreatesNothing)
{
    std::filesystem::remove(kFile);
    ASSERT_EQ(symlink("/tmp/missing/real.conf", kFile.c_str()), 0);
    EXPECT_EQ(Set("audio_key", "new"), -1);
    EXPECT_FALSE(std::filesystem::exists("/tmp/missing"));
}

// The paths a set walks, one component at a time: what each writes, or why it fails. Each case
// lays out /tmp/vkit (the settings file's folder, holding real.conf) as it says, sets volume
// through path as root, and finds what it wrote at wrote (nothing written anywhere when the set
// fails).
struct WalkCase {
    const char *name;
    std::function<void()> lay;
    std::string path;
    int error;  // 0: the set succeeds
    const char *wrote;
};

void PrintTo(const WalkCase &c, std::ostream *os)
{
    *os << c.name;
}

class Walk : public ::testing::TestWithParam<WalkCase> {};

// A chain of count links of root's, kFile first, the last leading to real.conf.
void LinkChain(int count)
{
    std::string next = "/tmp/vkit/real.conf";
    for (int i = count - 1; i >= 1; i--) {
        std::string link = "/tmp/vkit/chain" + std::to_string(i);
        ASSERT_EQ(symlink(next.c_str(), link.c_str()), 0);
        next = link;
    }
    ASSERT_EQ(symlink(next.c_str(), kFile.c_str()), 0);
}

TEST_P(Walk, WritesWhereThePathLeadsOrFailsWritingNothing)
{
    const WalkCase &c = GetParam();
    std::filesystem::remove_all("/tmp/vkit");
    std::filesystem::create_directories("/tmp/vkit");
    WriteFile("/tmp/vkit/real.conf", "volume=\"7\"\n");
    c.lay();
    errno = 0;
    int result = QVKITFileSetKeyValue(c.path.c_str(), "volume", "42", kLine), error = errno;
    EXPECT_EQ(result, c.error == 0 ? 0 : -1);
    if (c.error != 0) {
        EXPECT_EQ(error, c.error) << strerror(error);
        EXPECT_EQ(ReadFile("/tmp/vkit/real.conf"), "volume=\"7\"\n");
    } else {
        EXPECT_EQ(ReadFile(c.wrote), "volume=\"42\"\n");
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/vkit/missing.conf")) << "a file made through a link";
}

void NoLayout() {}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Walk, ::testing::Values(
    WalkCase{"ARelativeLinkOfOneLetterLeadsBesideIt", [] {
        WriteFile("/tmp/vkit/r", "volume=\"7\"\n");
        ASSERT_EQ(symlink("r", kFile.c_str()), 0);
    }, kFile, 0, "/tmp/vkit/r"},
    WalkCase{"ARelativeLinkIsReadFromItsOwnFolderNotTheWorkingOne", [] {
        ASSERT_EQ(chdir("/"), 0);
        ASSERT_EQ(symlink("../vkit/./real.conf", kFile.c_str()), 0);
    }, kFile, 0, "/tmp/vkit/real.conf"},
    WalkCase{"DoubledSlashesAndDotsAreNoComponents", NoLayout, "/tmp//vkit/./real.conf", 0,
             "/tmp/vkit/real.conf"},
    WalkCase{"APathRelativeToTheWorkingFolder", [] { ASSERT_EQ(chdir("/tmp/vkit"), 0); },
             "real.conf", 0, "/tmp/vkit/real.conf"},
    WalkCase{"TwoLinksOfRootAreFollowed", [] { LinkChain(2); }, kFile, 0, "/tmp/vkit/real.conf"},
    WalkCase{"FortyLinksAreFollowed", [] { LinkChain(40); }, kFile, 0, "/tmp/vkit/real.conf"},
    WalkCase{"FortyOneLinksAreALoop", [] { LinkChain(41); }, kFile, ELOOP, ""},
    WalkCase{"ALinkToAFileMissingFromAFolderThatExists", [] {
        ASSERT_EQ(symlink("/tmp/vkit/missing.conf", kFile.c_str()), 0);
    }, kFile, ENOENT, ""},
    WalkCase{"ALinkOfTheLongestText", [] {
        std::string text = "/tmp/vkit/";
        while (text.size() + 2 + strlen("real.conf") <= PATH_MAX - 1)
            text += "./";
        text += std::string(PATH_MAX - 1 - text.size() - strlen("real.conf"), '/') + "real.conf";
        ASSERT_EQ(text.size(), static_cast<size_t>(PATH_MAX - 1));
        ASSERT_EQ(symlink(text.c_str(), kFile.c_str()), 0);
    }, kFile, 0, "/tmp/vkit/real.conf"},
    WalkCase{"AnEmptyPath", NoLayout, "", EISDIR, ""},
    WalkCase{"TheRootFolder", NoLayout, "/", EISDIR, ""},
    WalkCase{"ALinkToTheRootFolder", [] { ASSERT_EQ(symlink("/", kFile.c_str()), 0); }, kFile, EISDIR,
             ""}),
    CaseName());
// clang-format on

// However the descriptors stand, a set through links takes none for good, and works with the
// lowest one free (standard input closed: the walk's first descriptor is 0).
int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        count++;
    return count;
}

// The settings file a relative link of root's to sub/real.conf, a folder further down.
void LinkIntoAFolderBelow()
{
    std::filesystem::remove_all("/tmp/vkit");
    std::filesystem::create_directories("/tmp/vkit/sub");
    WriteFile("/tmp/vkit/sub/real.conf", "volume=\"7\"\n");
    ASSERT_EQ(symlink("sub/real.conf", kFile.c_str()), 0);
}

TEST(WalkDescriptors, ASetThroughLinksKeepsNone)
{
    LinkIntoAFolderBelow();
    int before = OpenDescriptors();
    ASSERT_EQ(Set("volume", "42"), 0);
    EXPECT_EQ(OpenDescriptors(), before);
    ASSERT_EQ(Set("volume", "43"), 0);  // its own file now, the lock and all
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(WalkDescriptors, ASetWithStandardInputClosedWritesWhereTheLinksLead)
{
    LinkIntoAFolderBelow();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(0);
        // Stored, and the lowest descriptor given back as well.
        _exit(Set("volume", "42") == 0 && fcntl(0, F_GETFD) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile("/tmp/vkit/sub/real.conf"), "volume=\"42\"\n");
}

// The web server's user sets a path relative to a working folder it may enter but not read, into
// a folder below it that it may: the walk needs no right to read a folder on the way, as the
// kernel's own lookup does not.
TEST(WalkDescriptors, APathRelativeToAFolderTheWriterCannotReadIsSet)
{
    SKIP_WITHOUT_ACCOUNT(web, "www-data");
    std::filesystem::remove_all("/tmp/vkit");
    std::filesystem::create_directories("/tmp/vkit/sub");
    WriteFile("/tmp/vkit/sub/real.conf", "volume=\"7\"\n");
    for (const char *path : {"/tmp/vkit", "/tmp/vkit/sub", "/tmp/vkit/sub/real.conf"})
        ASSERT_EQ(chown(path, web.uid, web.gid), 0);
    ASSERT_EQ(chmod("/tmp/vkit", 0100), 0);
    EXPECT_EQ(testsupport::AsAccount(web,
                                     [] {
                                         if (chdir("/tmp/vkit") != 0)
                                             return 2;
                                         return QVKITFileSetKeyValue("sub/real.conf", "volume",
                                                                     "42", kLine) == 0
                                                    ? 0
                                                    : 1;
                                     }),
              0);
    ASSERT_EQ(chmod("/tmp/vkit", 0755), 0);
    EXPECT_EQ(ReadFile("/tmp/vkit/sub/real.conf"), "volume=\"42\"\n");
}

// A set flushes the new file before it is renamed into place, and the folder after.
TEST_F(File, ASetFlushesTheNewFileThenItsFolder)
{
    calls::flushed.clear();
    calls::armed = true;
    int result = Set("audio_key", "flushed");
    calls::armed = false;
    ASSERT_EQ(result, 0);
    EXPECT_EQ(calls::flushed, (std::vector<std::string>{kFile + ".tmp", "/tmp/vkit"}));
}

// A link put in the file's place once the writer holds the lock (by a writer that takes none) is
// not followed: the set fails and what the link leads to stays as it was.
TEST_F(File, ALinkPutInTheFilesPlaceUnderTheLockFailsTheSet)
{
    WriteFile("/tmp/vkit-victim", "root's own\n");
    calls::after_lock = [] {
        std::filesystem::remove(kFile);
        (void)!symlink("/tmp/vkit-victim", kFile.c_str());
    };
    calls::armed = true;
    errno = 0;
    int result = Set("audio_key", "new"), error = errno;
    calls::armed = false;
    calls::after_lock = nullptr;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, ELOOP) << strerror(error);
    EXPECT_EQ(ReadFile("/tmp/vkit-victim"), "root's own\n");
}

// The settings folder belongs to the web server's user, who may put anything in it: a set as root
// must not be led by that user's link to a file of root's, nor make its lock file through one.
// Each case runs the attack as another account (nobody) in a folder of its own, then sets as root.
struct PlantedCase {
    const char *name;
    const char *planted;  // the name in the folder that the other account makes a link
    const char *to;       // where that link leads
    int result;           // of the set as root
    int error;            // errno after a failed set
};

void PrintTo(const PlantedCase &c, std::ostream *os)
{
    *os << c.name;
}

class PlantedLink : public ::testing::TestWithParam<PlantedCase> {};

const char kUsersFolder[] = "/tmp/www";
const std::string kUsersFile = std::string(kUsersFolder) + "/audio.conf";
const char kVictim[] = "/tmp/victim.txt";

TEST_P(PlantedLink, LeadsNoWriteOfRoot)
{
    SKIP_WITHOUT_OTHER_ACCOUNT(account);
    const PlantedCase &c = GetParam();
    std::filesystem::remove_all(kUsersFolder);
    ASSERT_EQ(mkdir(kUsersFolder, 0755), 0);
    ASSERT_EQ(chown(kUsersFolder, account.uid, account.gid), 0);
    std::filesystem::remove(std::string(kVictim) + ".lock");
    WriteFile(kVictim, "root's own\n");
    ASSERT_EQ(chmod(kVictim, 0600), 0);
    // The other account's settings file, and its link in the place of one of the names.
    const std::string at = std::string(kUsersFolder) + "/" + c.planted;
    auto plant = [&] {
        int fd = open(kUsersFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, "volume=\"7\"\n", 11) != 11)
            return 1;
        close(fd);
        unlink(at.c_str());
        return symlink(c.to, at.c_str()) == 0 ? 0 : 1;
    };
    ASSERT_EQ(testsupport::AsAccount(account, plant), 0);
    errno = 0;
    int result = QVKITFileSetKeyValue(kUsersFile.c_str(), "volume", "42", kLine), error = errno;
    EXPECT_EQ(result, c.result);
    if (c.result != 0) {
        EXPECT_EQ(error, c.error) << strerror(error);
    }
    EXPECT_EQ(ReadFile(kVictim), "root's own\n") << "root's file was written through the link";
    EXPECT_FALSE(std::filesystem::exists("/tmp/victim.lock")) << "a lock file made through it";
    EXPECT_FALSE(std::filesystem::exists(std::string(kVictim) + ".lock"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/made-by-root")) << "a file made through it";
    struct stat st;
    ASSERT_EQ(stat(kVictim, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, PlantedLink, ::testing::Values(
    PlantedCase{"InTheFilesPlace", "audio.conf", kVictim, -1, EACCES},
    PlantedCase{"ToAFileNotYetMade", "audio.conf", "/tmp/made-by-root", -1, EACCES},
    PlantedCase{"InTheLockFilesPlace", "audio.conf.lock", "/tmp/victim.lock", -1, ELOOP},
    PlantedCase{"InTheTemporaryFilesPlace", "audio.conf.tmp", kVictim, 0, 0},
    // Made anew (O_EXCL): a link there, even to nothing yet, is replaced, never written through.
    PlantedCase{"LeadingNowhereInTheTemporaryFilesPlace", "audio.conf.tmp", "/tmp/made-by-root", 0, 0}),
    CaseName());
// clang-format on

// A link of root's that leads to another user's link is followed no further than that one.
TEST(RootsLink, ToAnotherUsersLinkLeadsNoWrite)
{
    SKIP_WITHOUT_OTHER_ACCOUNT(account);
    std::filesystem::remove_all(kUsersFolder);
    ASSERT_EQ(mkdir(kUsersFolder, 0755), 0);
    ASSERT_EQ(chown(kUsersFolder, account.uid, account.gid), 0);
    WriteFile(kVictim, "root's own\n");
    ASSERT_EQ(testsupport::AsAccount(account, [] { return symlink(kVictim, kUsersFile.c_str()); }),
              0);
    std::filesystem::remove("/tmp/roots.conf");
    ASSERT_EQ(symlink(kUsersFile.c_str(), "/tmp/roots.conf"), 0);
    errno = 0;
    EXPECT_EQ(QVKITFileSetKeyValue("/tmp/roots.conf", "volume", "42", kLine), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(ReadFile(kVictim), "root's own\n");
}

// A set as the web server's user follows a link of root's and one of its own, and no link of
// another account: each clause of the rule, as the user it names.
struct LinkOwnerCase {
    const char *name;
    const char *link_owner;  // "root", "www-data" (the writer itself) or another account
    int result;
};

void PrintTo(const LinkOwnerCase &c, std::ostream *os)
{
    *os << c.name;
}

class LinkOwner : public ::testing::TestWithParam<LinkOwnerCase> {};

TEST_P(LinkOwner, LeadsASetOfTheWebServersUserOnlyWhenTheRuleNamesIt)
{
    SKIP_WITHOUT_ACCOUNT(web, "www-data");
    const LinkOwnerCase &c = GetParam();
    testsupport::Account owner{};
    if (strcmp(c.link_owner, "root") != 0 && !testsupport::NamedAccount(c.link_owner, &owner))
        GTEST_SKIP() << "skipped: needs the user " << c.link_owner;
    std::filesystem::remove_all(kUsersFolder);
    ASSERT_EQ(mkdir(kUsersFolder, 01777), 0);  // where every account may make a link
    ASSERT_EQ(chmod(kUsersFolder, 01777), 0);
    WriteFile(std::string(kUsersFolder) + "/real.conf", "volume=\"7\"\n");
    ASSERT_EQ(chown((std::string(kUsersFolder) + "/real.conf").c_str(), web.uid, web.gid), 0);
    ASSERT_EQ(
        testsupport::AsAccount(
            owner, [] { return symlink("/tmp/www/real.conf", kUsersFile.c_str()) == 0 ? 0 : 1; }),
        0);
    int result = testsupport::AsAccount(web, [] {
        if (QVKITFileSetKeyValue(kUsersFile.c_str(), "volume", "42", kLine) == 0)
            return 0;
        return errno == EACCES ? 1 : 2;
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ReadFile(std::string(kUsersFolder) + "/real.conf"),
              c.result == 0 ? "volume=\"42\"\n" : "volume=\"7\"\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LinkOwner, ::testing::Values(
    LinkOwnerCase{"OfRootIsFollowed", "root", 0},
    LinkOwnerCase{"OfTheWriterItselfIsFollowed", "www-data", 0},
    LinkOwnerCase{"OfAnotherAccountIsRefused", "nobody", 1}),
    CaseName());
// clang-format on

// The web server's user, who owns the settings folder, races root's sets through a link that the
// administrator made: it swaps, without end, a name on the link's way (RENAME_EXCHANGE, atomic)
// with a link of its own to a file or folder of root's. Every set either writes what root's link
// leads to or fails; none writes root's file.
struct SwapCase {
    const char *name;
    const char *roots_link;  // the administrator's link, audio.conf, leads here
    const char *swapped;     // the name on its way that the web server's user swaps ...
    const char *to;          // ... with its own link to this, of root's
    const char *reached;     // the file a set through root's link writes, seen by a path of
                             // root's (the folder behind "swapped" is kept open under it)
};

void PrintTo(const SwapCase &c, std::ostream *os)
{
    *os << c.name;
}

class SwappedOnTheWay : public ::testing::TestWithParam<SwapCase> {};

constexpr int kRacedSets = 500;

TEST_P(SwappedOnTheWay, NeverLeadsASetOfRootToRootsFile)
{
    SKIP_WITHOUT_ACCOUNT(web, "www-data");
    const SwapCase &c = GetParam();
    const std::string folder = kUsersFolder;
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all("/tmp/roots");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir("/tmp/roots", 0700), 0);
    WriteFile("/tmp/roots/audio.conf", "root's own\n");
    ASSERT_EQ(chmod("/tmp/roots/audio.conf", 0600), 0);
    WriteFile(folder + "/sub/audio.conf", "volume=\"7\"\n");
    WriteFile(folder + "/real.conf", "volume=\"7\"\n");
    for (const char *name : {"", "/sub", "/sub/audio.conf", "/real.conf"})
        ASSERT_EQ(chown((folder + name).c_str(), web.uid, web.gid), 0);
    ASSERT_EQ(symlink(c.roots_link, kUsersFile.c_str()), 0);
    // The folder that root's link reaches, whichever name the swapping leaves it under.
    int kept_sub = open((folder + "/sub").c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(kept_sub, 0);

    const std::string swapped = folder + "/" + c.swapped, theirs = folder + "/theirs";
    auto *swaps = static_cast<volatile long *>(
        mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(swaps, MAP_FAILED);
    *swaps = 0;
    pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        if (!testsupport::Become(web) || symlink(c.to, theirs.c_str()) != 0)
            _exit(1);
        for (;;) {
            if (renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE) ==
                0)
                *swaps = *swaps + 1;
        }
    }
    for (int i = 0; *swaps == 0 && i < 100000; i++)  // the bound only ends a hang
        usleep(100);
    ASSERT_GT(*swaps, 0) << "the web server's user could not swap " << c.swapped;
    int succeeded = 0, rewritten = 0, wrong = 0;
    for (int i = 0; i < kRacedSets; i++) {
        const std::string value = std::to_string(i);
        if (QVKITFileSetKeyValue(kUsersFile.c_str(), "volume", value.c_str(), kLine) == 0) {
            succeeded++;
            const std::string reached =
                c.reached[0] == '/' ? c.reached
                                    : "/proc/self/fd/" + std::to_string(kept_sub) + "/" + c.reached;
            if (ReadFile(reached) != "volume=\"" + value + "\"\n")
                wrong++;
        }
        if (ReadFile("/tmp/roots/audio.conf") != "root's own\n") {
            rewritten++;
            WriteFile("/tmp/roots/audio.conf", "root's own\n");
        }
    }
    kill(swapper, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(swapper, &status, 0), swapper);
    close(kept_sub);
    std::cout << succeeded << " of " << kRacedSets << " sets succeeded, " << rewritten
              << " rewrote root's file, " << *swaps << " swaps\n";
    munmap(const_cast<long *>(swaps), sizeof(long));
    EXPECT_EQ(rewritten, 0) << "sets of root rewrote root's file through the other user's link";
    EXPECT_EQ(wrong, 0) << "sets answered success without writing where root's link leads";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SwappedOnTheWay, ::testing::Values(
    SwapCase{"TheLinkItself", "/tmp/www/real.conf", "audio.conf", "/tmp/roots/audio.conf",
             "/tmp/www/real.conf"},
    SwapCase{"AFolderOnItsWay", "sub/audio.conf", "sub", "/tmp/roots", "audio.conf"}),
    CaseName());
// clang-format on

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

TEST_F(File, ConcurrentWritersLoseNoKeyAndReadersSeeNoTornFile)
{
    const int writers = 8, sets = 25;
    pid_t reader = fork();
    if (reader == 0) {
        int torn = 0;
        for (int i = 0; i < 4000; i++) {
            std::string text = ReadFile(kFile);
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
                failed += Set(key.c_str(), std::to_string(i).c_str()) != 0;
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
        ASSERT_EQ(Get(key.c_str(), buffer, sizeof buffer), 1) << key;
        EXPECT_STREQ(buffer, std::to_string(sets - 1).c_str());
    }
    EXPECT_TRUE(IsWholeFile(ReadFile(kFile)));
}

// Names in the folder that are neither the settings file nor a lock file: what writers left.
std::vector<std::string> Leftovers()
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator("/tmp/vkit")) {
        std::string name = entry.path().filename();
        bool lock = name.size() >= 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
        if (name != "audio.conf" && !lock)
            names.push_back(name);
    }
    return names;
}

// A writer killed at any moment leaves the old content or the new one, never a mix, never a lock
// that stops the next writer, and never more than one temporary file however many are killed.
TEST(KilledWriter, FileIsAlwaysOneWholeVersionAndAtMostOneFileIsLeft)
{
    std::filesystem::create_directories("/tmp/vkit");
    std::string base;
    for (int i = 0; i < 2000; i++)
        base += "audio_line_" + std::to_string(i) + "=\"some value " + std::to_string(i) + "\"\n";
    const std::string a(200, 'a'), b(200, 'b');
    const std::string with_a = base + "audio_victim=\"" + a + "\"\n";
    const std::string with_b = base + "audio_victim=\"" + b + "\"\n";
    WriteFile(kFile, with_a);
    unsigned seed = 12345;
    int mixed = 0, killed_inside = 0;
    size_t most_left = 0;
    for (int round = 0; round < 200; round++) {
        pid_t writer = fork();
        if (writer == 0) {
            for (int i = 0;; i++)
                Set("audio_victim", (i % 2 ? a : b).c_str());
        }
        usleep(200 + rand_r(&seed) % 3000);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        std::string now = ReadFile(kFile);
        if (now != with_a && now != with_b)
            mixed++;
        std::vector<std::string> left = Leftovers();
        killed_inside += !left.empty();
        most_left = std::max(most_left, left.size());
    }
    EXPECT_EQ(mixed, 0);
    EXPECT_LE(most_left, 1u) << "killed writers leave their temporary files behind";
    RecordProperty("most_files_left", static_cast<int>(most_left));
    RecordProperty("kills_inside_a_set", killed_inside);
    // Without a kill inside a set, the loop proved nothing.
    EXPECT_GT(killed_inside, 0);
    // The next set is not stopped by the killed writers' lock, and takes their file away.
    EXPECT_EQ(Set("audio_victim", "after"), 0);
    EXPECT_EQ(ReadFile(kFile), base + "audio_victim=\"after\"\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace

namespace {

// A set copies the old file while another process, taking no lock, keeps appending to it: the
// new file never holds more than the bound, whatever the other process adds meanwhile; the set
// either stores within it or fails with EFBIG.
TEST(GrowingFile, SetNeverWritesPastItsBound)
{
    const off_t bound = 16 * 1024 * 1024;
    std::filesystem::create_directories("/tmp/vkit");
    std::string text;
    for (int i = 0; text.size() + 64 < static_cast<size_t>(bound) - 1024 * 1024; i++)
        text += "audio_key_" + std::to_string(i) + "=\"value\"\n";
    const std::string block(1024 * 1024 - 1, 'x');
    for (int round = 0; round < 5; round++) {
        WriteFile(kFile, text);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t appender = fork();
        if (appender == 0) {
            int fd = open(kFile.c_str(), O_WRONLY | O_APPEND);  // the old file, for good
            (void)!write(ready[1], "r", 1);
            for (int i = 0; fd >= 0 && i < 64; i++) {
                if (write(fd, (block + "\n").data(), block.size() + 1) < 0)
                    break;
            }
            _exit(0);
        }
        close(ready[1]);
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        errno = 0;
        int result = Set("audio_new", "v");
        int error = errno;
        kill(appender, SIGKILL);
        waitpid(appender, nullptr, 0);
        // Stored: the new file, which the other process never saw. Refused: the old one stays,
        // grown by the other process alone.
        struct stat st;
        ASSERT_EQ(stat(kFile.c_str(), &st), 0);
        if (result == 0) {
            EXPECT_LE(st.st_size, bound) << "round " << round;
        } else {
            EXPECT_EQ(error, EFBIG) << "round " << round;
        }
    }
}

}  // namespace
