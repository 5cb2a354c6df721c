// vkit_test.cpp - the utility library stand-in: trimming and the key/value line reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "case_name.h"
#include "vkit_file.h"

namespace {

using testsupport::CaseName;

struct TrimCase {
    const char *name;
    std::string in;
    int mode;
    int result;
    std::string out;
};

void PrintTo(const TrimCase &c, std::ostream *os)
{
    *os << c.name;
}

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, InPlace)
{
    std::string text = GetParam().in;
    EXPECT_EQ(QVKITStrTrimSpace(&text[0], GetParam().mode), GetParam().result);
    EXPECT_EQ(std::string(text.c_str()), GetParam().out);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Trim, ::testing::Values(
    TrimCase{"Both", " \t rock \r\n", 0, 4, "rock"},
    TrimCase{"InnerKept", "  a b  ", 0, 3, "a b"},
    TrimCase{"AllSpace", " \n\t ", 0, 0, ""},
    TrimCase{"Empty", "", 0, 0, ""},
    TrimCase{"StartOnly", "  a  ", 1, 3, "a  "},
    TrimCase{"EndOnly", "  a  ", 2, 3, "  a"},
    TrimCase{"UnknownMode", " a ", 3, -1, " a "}),
    CaseName());
// clang-format on

TEST(Trim, NullTextFails)
{
    EXPECT_EQ(QVKITStrTrimSpace(nullptr, 0), -1);
}

struct FindCase {
    const char *name;
    std::string text;
    const char *key;
    int found;
    std::string value;
};

void PrintTo(const FindCase &c, std::ostream *os)
{
    *os << c.name;
}

class Find : public ::testing::TestWithParam<FindCase> {};

TEST_P(Find, ValueOfKey)
{
    const char *at = nullptr;
    size_t len = 0;
    ASSERT_EQ(QVKITKeyValueFind(GetParam().text.data(), GetParam().text.size(), GetParam().key, &at,
                                &len),
              GetParam().found);
    if (GetParam().found) {
        EXPECT_EQ(std::string(at, len), GetParam().value);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Find, ::testing::Values(
    FindCase{"Quoted", "k=\"v\"\n", "k", 1, "v"},
    FindCase{"Unquoted", "k=v\n", "k", 1, "v"},
    FindCase{"BlanksAround", "  k =  \"v w\" \r\n", "k", 1, "v w"},
    FindCase{"InnerQuotesStay", "k=\"a\"b\"\n", "k", 1, "a\"b"},
    FindCase{"OnlyOnePairRemoved", "k=\"\"v\"\"\n", "k", 1, "\"v\""},
    FindCase{"LoneQuoteKept", "k=\"v\n", "k", 1, "\"v"},
    FindCase{"EmptyQuoted", "k=\"\"\n", "k", 1, ""},
    FindCase{"EmptyBare", "k=\n", "k", 1, ""},
    FindCase{"NoFinalNewline", "a=1\nk=2", "k", 1, "2"},
    FindCase{"FirstWins", "k=1\nk=2\n", "k", 1, "1"},
    FindCase{"PrefixIsNotKey", "key=1\n", "k", 0, ""},
    FindCase{"KeyIsPrefix", "k=1\n", "key", 0, ""},
    FindCase{"CommentSkipped", "#k=1\n", "k", 0, ""},
    FindCase{"NoEquals", "k\n", "k", 0, ""},
    FindCase{"EmptyKeyNeverFound", "=1\n", "", 0, ""},
    FindCase{"Absent", "a=1\n", "k", 0, ""},
    FindCase{"CommentKeyNeverFound", "#k=1\n", "#k", 0, ""},
    FindCase{"KeyWithBlankNeverFound", "k=1\n", "k ", 0, ""},
    FindCase{"KeyWithEqualsNeverFound", "k=b=\"1\"\n", "k=b", 0, ""}),
    CaseName());
// clang-format on

// The longest line the reader takes as a setting, its line feed included.
constexpr size_t kLongestLine = 65536;

const char kSettings[] = "/tmp/settings.conf";

void WriteSettings(const std::string &text)
{
    std::ofstream(kSettings, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadSettings()
{
    std::ifstream file(kSettings, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Get(const char *key)
{
    static char value[2 * kLongestLine];
    int result = QVKITFileGetKeyValue(kSettings, key, value, sizeof value, 0);
    return result == 1 ? std::string(value) : "<" + std::to_string(result) + ">";
}

// What a set stores, a get reads: a set whose line (KEY="VALUE" and a line feed) the reader
// would pass over is refused, the file left byte for byte as it was.
struct LineBoundCase {
    const char *name;
    size_t key_bytes;
    size_t value_bytes;
    int result;
};

void PrintTo(const LineBoundCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineBound : public ::testing::TestWithParam<LineBoundCase> {};

TEST_P(LineBound, ASetIsStoredOnlyWhenItReadsBack)
{
    const LineBoundCase &c = GetParam();
    const std::string before = "a=\"1\"\nz=\"2\"\n";
    WriteSettings(before);
    const std::string key(c.key_bytes, 'k'), value(c.value_bytes, 'v');
    errno = 0;
    EXPECT_EQ(QVKITFileSetKeyValue(kSettings, key.c_str(), value.c_str(), "%s=\"%s\"\n"), c.result);
    if (c.result == 0) {
        EXPECT_EQ(Get(key.c_str()), value);
        EXPECT_EQ(ReadSettings().size(), before.size() + c.key_bytes + c.value_bytes + 4);
    } else {
        EXPECT_EQ(errno, EMSGSIZE);
        EXPECT_EQ(ReadSettings(), before);
    }
    EXPECT_EQ(Get("z"), "2");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LineBound, ::testing::Values(
    LineBoundCase{"LineAtTheBound", 1, kLongestLine - 5, 0},
    LineBoundCase{"LineOneAboveTheBound", 1, kLongestLine - 4, -1},
    LineBoundCase{"SeventyThousandByteValue", 1, 70000, -1},
    LineBoundCase{"HundredTwentyThousandByteKey", 120000, 1, -1}),
    CaseName());
// clang-format on

// A file that already holds an over-long line, written by something else: the line is passed
// over and kept, and every other key reads and sets as ever.
TEST(LineBound, AnOverLongLineInTheFileStopsNoOtherKey)
{
    const std::string over_long = "long=\"" + std::string(200000, 'x') + "\"\n";
    const std::string before = "a=\"1\"\n" + over_long + "z=\"2\"\n";
    WriteSettings(before);
    EXPECT_EQ(Get("a"), "1");
    EXPECT_EQ(Get("z"), "2");
    EXPECT_EQ(Get("long"), "<0>");
    ASSERT_EQ(QVKITFileSetKeyValue(kSettings, "z", "3", "%s=\"%s\"\n"), 0);
    ASSERT_EQ(QVKITFileSetKeyValue(kSettings, "new", "4", "%s=\"%s\"\n"), 0);
    EXPECT_EQ(ReadSettings(), "a=\"1\"\n" + over_long + "z=\"3\"\nnew=\"4\"\n");
    EXPECT_EQ(QVKITFileCheckKeyValue(kSettings, "z", "3", 0), 1);
}

// The same where the over-long line ends the file without a line feed, after a line that
// crosses the reader's chunks.
TEST(LineBound, AnOverLongLastLineIsKeptAndPassedOver)
{
    const std::string crossing = "c=\"" + std::string(65000, 'y') + "\"\n";
    const std::string over_long = "long=" + std::string(70000, 'x');
    WriteSettings(crossing + over_long);
    EXPECT_EQ(Get("c"), std::string(65000, 'y'));
    ASSERT_EQ(QVKITFileSetKeyValue(kSettings, "k", "v", "%s=\"%s\"\n"), 0);
    EXPECT_EQ(ReadSettings(), crossing + over_long + "\nk=\"v\"\n");
    EXPECT_EQ(Get("k"), "v");
}

// A file larger than the bound is unreadable, and no set makes one: the work of a call stays
// bounded whatever lies in the file's place.
TEST(FileBound, AFileAboveSixteenMebibytesFailsEveryCallAndIsLeftAsItWas)
{
    WriteSettings("a=\"1\"\n");
    ASSERT_EQ(truncate(kSettings, 16 * 1024 * 1024 + 1), 0);  // sparse: no memory of ours
    struct stat before;
    ASSERT_EQ(stat(kSettings, &before), 0);
    EXPECT_EQ(Get("a"), "<-1>");
    EXPECT_EQ(QVKITFileCheckKeyValue(kSettings, "a", "1", 0), -1);
    errno = 0;
    EXPECT_EQ(QVKITFileSetKeyValue(kSettings, "b", "2", "%s=\"%s\"\n"), -1);
    EXPECT_EQ(errno, EFBIG);
    struct stat after;
    ASSERT_EQ(stat(kSettings, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
}

TEST(FileBound, ASetThatWouldPassTheBoundIsRefused)
{
    const std::string line = "k=\"" + std::string(60000, 'x') + "\"\n";
    std::string text;
    while (text.size() + line.size() <= 16 * 1024 * 1024)
        text += line;
    WriteSettings(text);
    EXPECT_EQ(Get("k"), std::string(60000, 'x'));
    EXPECT_EQ(QVKITFileSetKeyValue(kSettings, "n", std::string(60000, 'y').c_str(), "%s=\"%s\"\n"),
              -1);
    EXPECT_EQ(ReadSettings(), text);
}

// Replacers killed at any point leave at most one temporary file beside the file, whatever the
// number of kills, and the next replacer takes it away: the selection store writes this way.
TEST(Replace, KilledReplacersLeaveAtMostOneFile)
{
    const std::string folder = "/tmp/store";
    const std::string path = folder + "/multi_airplay.json";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string data(64 * 1024, 'x');
    unsigned seed = 7;
    size_t most_left = 0;
    for (int round = 0; round < 100; round++) {
        pid_t writer = fork();
        if (writer == 0) {
            for (;;)
                QVKITFileReplace(path.c_str(), data.data(), data.size());
        }
        usleep(100 + rand_r(&seed) % 2000);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        size_t left = 0;
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            std::string name = entry.path().filename();
            left += name != "multi_airplay.json" && name != "multi_airplay.json.lock";
        }
        most_left = std::max(most_left, left);
    }
    EXPECT_LE(most_left, 1u);
    ASSERT_EQ(QVKITFileReplace(path.c_str(), "[]\n", 3), 0);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

}  // namespace
