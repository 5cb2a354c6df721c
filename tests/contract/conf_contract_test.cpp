// conf_contract_test.cpp - libtunecfg's own contract, against the scripted utility library: each
// export hands its arguments to the utility library unchanged, on its fixed file, and passes the
// library's result back unchanged, whatever it is; a bad argument reaches no library call.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "conf.h"
#include "other_account.h"
#include "syslog_capture.h"
#include "vkit_double.h"

namespace {

// Only the address matters here. CallGet passes this array and Get() expects the same pointer, so
// an export that read into a buffer of its own would be caught.
char g_buffer[64];

// An aggregate that the table fills by position, so a field added or moved here has to be matched
// in each row.
struct ExportCase {
    const char *name;
    std::function<int()> call;
    vkitdouble::Script script;
    // Each row gives the same number here as in its script. Odd ones such as 7 or 3 show that the
    // export does not fold results into 1, 0 and -1.
    int result;
    vkitdouble::Call expected;  // the one call the library gets
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ExportCase; a failure then shows the case's name instead of a dump of its bytes.
void PrintTo(const ExportCase &c, std::ostream *os)
{
    *os << c.name;
}

// Scripted for this one key. The double answers any other key with 0, so an export that altered
// the key would also fail on its result.
vkitdouble::Script GetAnswers(int result)
{
    vkitdouble::Script script;
    script.gets["audio_key"] = {result, "stored", true};
    return script;
}

vkitdouble::Script SetAnswers(int result)
{
    vkitdouble::Script script;
    script.set_result = result;
    return script;
}

vkitdouble::Script CheckAnswers(int result)
{
    vkitdouble::Script script;
    script.check_result = result;
    return script;
}

// Fields not set here (value, format, mode) keep their empty or zero defaults, and the test
// compares those too.
vkitdouble::Call Get()
{
    vkitdouble::Call call;
    call.function = "get";
    call.path = QIVO_AUDIO_CONF_FILE;
    call.key = "audio_key";
    call.buffer = g_buffer;
    call.size = sizeof g_buffer;
    return call;
}

vkitdouble::Call Set()
{
    vkitdouble::Call call;
    call.function = "set";
    call.path = QIVO_AUDIO_CONF_FILE;
    call.key = "audio_key";
    // Holds quotes on purpose: they must arrive unescaped, although the format below adds quotes
    // of its own. Key and value put into that format would read audio_key="v a="l"".
    call.value = "v a=\"l\"";
    call.format = "%s=\"%s\"\n";
    return call;
}

// The path is a parameter because the two check exports are expected to make the same call on
// different files.
vkitdouble::Call Check(const char *path, int mode)
{
    vkitdouble::Call call;
    call.function = "check";
    call.path = path;
    call.key = "audio_key";
    call.value = "Rock";
    call.mode = mode;
    return call;
}

class Export : public ::testing::TestWithParam<ExportCase> {};

TEST_P(Export, HandsItsArgumentsThroughAndPassesTheResultBack)
{
    const ExportCase &c = GetParam();
    testsupport::SyslogCapture log;
    // Has to come before the call under test: it sets the answers and also empties the record, so
    // the count below covers this case alone.
    vkitdouble::Use(c.script);
    EXPECT_EQ(c.call(), c.result);
    std::vector<vkitdouble::Call> calls = vkitdouble::Calls();
    // An assertion rather than an expectation, since calls[0] would be read from an empty vector
    // if the export had made no call.
    ASSERT_EQ(calls.size(), 1u);
    const vkitdouble::Call &got = calls[0];
    EXPECT_EQ(got.function, c.expected.function);
    EXPECT_EQ(got.path, c.expected.path);
    EXPECT_EQ(got.key, c.expected.key);
    EXPECT_EQ(got.value, c.expected.value);
    EXPECT_EQ(got.format, c.expected.format);
    // Compares pointers, not text: the library must get the caller's own buffer.
    EXPECT_EQ(got.buffer, c.expected.buffer);
    EXPECT_EQ(got.size, c.expected.size);
    // Checked against a constant because no expected call sets flags; every export has to pass 0.
    EXPECT_EQ(got.flags, 0);
    EXPECT_EQ(got.mode, c.expected.mode);
    // Holds for the failing rows as well: a -1 from the library is handed back without an error
    // line.
    EXPECT_TRUE(log.TakeErrors().empty());
}

int CallGet()
{
    return QIVOAudioConfGet("audio_key", g_buffer, sizeof g_buffer);
}
int CallSet()
{
    return QIVOAudioConfSet("audio_key", "v a=\"l\"");
}
// The mode is captured by value, since the returned callable runs long after this function's
// parameter is gone. Values such as 5 show that the mode is passed on without being checked or
// clamped.
std::function<int()> CallCheck(int mode)
{
    return [mode] { return QIVOAudioConfCheck("audio_key", "Rock", mode); };
}
std::function<int()> CallDefaultCheck(int mode)
{
    return [mode] { return QIVOAudioDefaultConfCheck("audio_key", "Rock", mode); };
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Export, ::testing::Values(
    ExportCase{"GetFound", CallGet, GetAnswers(1), 1, Get()},
    ExportCase{"GetAbsent", CallGet, GetAnswers(0), 0, Get()},
    ExportCase{"GetFailed", CallGet, GetAnswers(-1), -1, Get()},
    ExportCase{"GetOddResult", CallGet, GetAnswers(7), 7, Get()},
    ExportCase{"SetStored", CallSet, SetAnswers(0), 0, Set()},
    ExportCase{"SetFailed", CallSet, SetAnswers(-1), -1, Set()},
    ExportCase{"SetOddResult", CallSet, SetAnswers(3), 3, Set()},
    ExportCase{"CheckExactly", CallCheck(0), CheckAnswers(1), 1, Check(QIVO_AUDIO_CONF_FILE, 0)},
    ExportCase{"CheckIgnoringCase", CallCheck(1), CheckAnswers(0), 0, Check(QIVO_AUDIO_CONF_FILE, 1)},
    ExportCase{"CheckOtherMode", CallCheck(5), CheckAnswers(-1), -1, Check(QIVO_AUDIO_CONF_FILE, 5)},
    ExportCase{"DefaultCheckExactly", CallDefaultCheck(0), CheckAnswers(1), 1,
               Check(QIVO_AUDIO_DEFAULT_CONF_FILE, 0)},
    ExportCase{"DefaultCheckIgnoringCase", CallDefaultCheck(1), CheckAnswers(0), 0,
               Check(QIVO_AUDIO_DEFAULT_CONF_FILE, 1)},
    ExportCase{"DefaultCheckOtherMode", CallDefaultCheck(9), CheckAnswers(-1), -1,
               Check(QIVO_AUDIO_DEFAULT_CONF_FILE, 9)}),
    testsupport::CaseName());
// clang-format on

// A bad argument is answered by libtunecfg itself, logged, and reaches no library call.
struct BadArgumentCase {
    const char *name;
    std::function<int()> call;
    // -1 for a get or set, but 0 for a check.
    int result;
};

void PrintTo(const BadArgumentCase &c, std::ostream *os)
{
    *os << c.name;
}

class BadArgument : public ::testing::TestWithParam<BadArgumentCase> {};

TEST_P(BadArgument, IsLoggedAndReachesNoLibraryCall)
{
    testsupport::SyslogCapture log;
    // The default script would answer these get and set calls with 0 and a check with 1. Each
    // expected result differs from that, so it cannot have come from the double.
    vkitdouble::Use(vkitdouble::Script());
    EXPECT_EQ(GetParam().call(), GetParam().result);
    EXPECT_TRUE(vkitdouble::Calls().empty());
    testsupport::ExpectLogs(log, "conf.cpp", {"Parameter error."});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, BadArgument, ::testing::Values(
    BadArgumentCase{"GetWithoutKey", [] { return QIVOAudioConfGet(nullptr, g_buffer, 8); }, -1},
    BadArgumentCase{"GetWithoutBuffer", [] { return QIVOAudioConfGet("k", nullptr, 8); }, -1},
    BadArgumentCase{"GetWithSizeZero", [] { return QIVOAudioConfGet("k", g_buffer, 0); }, -1},
    BadArgumentCase{"SetWithoutValue", [] { return QIVOAudioConfSet("k", nullptr); }, -1},
    BadArgumentCase{"CheckWithoutKey", [] { return QIVOAudioConfCheck(nullptr, "v", 0); }, 0},
    BadArgumentCase{"DefaultCheckWithoutValue", [] { return QIVOAudioDefaultConfCheck("k", nullptr, 0); }, 0}),
    testsupport::CaseName());
// clang-format on

// The settings folder is the web server's user's: a link that a user other than root and the
// caller puts in the settings file's place is refused before the library is called, whatever the
// library would do with it; a link of root's or of the caller's own, and a regular file of
// anyone's, are the library's to follow. Each case plants as one user and sets as another.
struct LinkCase {
    const char *name;
    const char *planter;  // who makes the settings file: "root", "www-data" or "nobody"
    bool link;            // a link to another file, or a regular file
    const char *caller;   // who sets
    int result;
    size_t calls;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsLink : public ::testing::TestWithParam<LinkCase> {};

// The account of name, root's own for "root"; false where the machine lacks it.
bool AccountOf(const char *name, testsupport::Account *account)
{
    *account = {0, 0};
    return strcmp(name, "root") == 0 || testsupport::NamedAccount(name, account);
}

TEST_P(SettingsLink, IsSetThroughOnlyWhenRootsOrTheCallers)
{
    const LinkCase &c = GetParam();
    testsupport::Account planter{}, caller{};
    if (geteuid() != 0 || !AccountOf(c.planter, &planter) || !AccountOf(c.caller, &caller))
        GTEST_SKIP() << "skipped: needs root and the users " << c.planter << " and " << c.caller;
    const char *folder = "/var/packages/Sonavell/etc";
    ASSERT_EQ(chmod(folder, 01777), 0);  // where each of them may plant
    unlink(QIVO_AUDIO_CONF_FILE);
    const bool link = c.link;
    auto plant = [link] {
        if (link)
            return symlink("/tmp/victim.txt", QIVO_AUDIO_CONF_FILE) == 0 ? 0 : 1;
        int fd = open(QIVO_AUDIO_CONF_FILE, O_WRONLY | O_CREAT | O_EXCL, 0666);
        return fd >= 0 && close(fd) == 0 ? 0 : 1;
    };
    ASSERT_EQ(testsupport::AsAccount(planter, plant), 0);
    testsupport::SyslogCapture log;
    vkitdouble::Use(SetAnswers(0));
    // What the set answered and how often it called the library, from the caller's process.
    int answer = testsupport::AsAccount(caller, [] {
        errno = 0;
        int result = CallSet();
        int error = result == 0 ? 0 : (errno == EACCES ? 1 : 2);
        return error * 10 + static_cast<int>(vkitdouble::Calls().size());
    });
    EXPECT_EQ(answer, (c.result == 0 ? 0 : 10) + static_cast<int>(c.calls))
        << "tens: 0 stored, 1 refused with EACCES, 2 another failure; units: library calls";
    EXPECT_TRUE(log.TakeErrors().empty());
    unlink(QIVO_AUDIO_CONF_FILE);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SettingsLink, ::testing::Values(
    LinkCase{"MadeByAnotherUser", "nobody", true, "root", -1, 0},
    LinkCase{"MadeByRoot", "root", true, "root", 0, 1},
    LinkCase{"MadeByRootSetByTheWebServersUser", "root", true, "www-data", 0, 1},
    LinkCase{"MadeByTheCallerItself", "www-data", true, "www-data", 0, 1},
    LinkCase{"MadeByAnotherUserSetByTheWebServersUser", "nobody", true, "www-data", -1, 0},
    LinkCase{"ARegularFileOfAnotherUserSetByRoot", "www-data", false, "root", 0, 1}),
    testsupport::CaseName());
// clang-format on

}  // namespace
