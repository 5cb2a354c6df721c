// vkit_test.cpp - the utility library stand-in: trimming and the key/value line reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "case_name.h"
#include "vkit.h"

namespace {

using testsupport::CaseName;

// Table-driven tests run the in-place trimmer and the key lookup of vkit.h over short texts, and a
// process-level test kills looping file replacers at varying moments. A table row is printed
// through its PrintTo overload and names its test through CaseName, so names must be unique within
// a table. The replacement test works on the real path /tmp/store and stops at once if that folder
// already exists.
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
    // The row is const and the trimmer edits the text where it stands, so each case works on a
    // copy.
    std::string text = GetParam().in;
    // The result is the length left: " \t rock \r\n" in mode 0 gives 4 for "rock", while "  a  "
    // in mode 1 loses only its leading blanks and gives 3.
    EXPECT_EQ(QVKITStrTrimSpace(&text[0], GetParam().mode), GetParam().result);
    // The std::string keeps its old size after the trim, so the comparison goes through c_str()
    // and ends at the terminator.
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
        // The value is a pointer with a length, so it is rebuilt from both; rows with found 0 have
        // no value to compare.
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

// Replacers killed at any point leave at most one temporary file beside the file, whatever the
// number of kills, and the next replacer takes it away: the selection store writes this way.
TEST(Replace, KilledReplacersLeaveAtMostOneFile)
{
    const std::string folder = "/tmp/store";
    const std::string path = folder + "/multi_airplay.json";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string data(64 * 1024, 'x');
    // The fixed seed repeats the same delays on every run, though scheduling still varies where
    // each kill lands.
    unsigned seed = 7;
    size_t most_left = 0;
    for (int round = 0; round < 100; round++) {
        pid_t writer = fork();
        if (writer == 0) {
            // The child never leaves this loop, so it cannot go on into the parent's part of the
            // test.
            for (;;)
                QVKITFileReplace(path.c_str(), data.data(), data.size());
        }
        // Waits 100 to 2099 microseconds, so that kills fall at different stages of a replacement.
        usleep(100 + rand_r(&seed) % 2000);
        kill(writer, SIGKILL);
        // Once the writer is reaped it can no longer change the folder, so the count below is
        // stable.
        waitpid(writer, nullptr, 0);
        size_t left = 0;
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            std::string name = entry.path().filename();
            left += name != "multi_airplay.json" && name != "multi_airplay.json.lock";
        }
        // Keeps the worst round, since a later replacer may clear what an earlier one left.
        most_left = std::max(most_left, left);
    }
    EXPECT_LE(most_left, 1u);
    ASSERT_EQ(QVKITFileReplace(path.c_str(), "[]\n", 3), 0);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

}  // namespace
