// vkit_test.cpp - the utility library stand-in: trimming and the key/value line reader.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "vkit.h"

namespace {

using testsupport::CaseName;

struct TrimCase {
    const char *name;
    std::string in;
    int mode;
    int result;
    std::string out;
};

void PrintTo(const TrimCase &c, std::ostream *os) { *os << c.name; }

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, InPlace)
{
    std::string text = GetParam().in;
    EXPECT_EQ(QVKITStrTrimSpace(&text[0], GetParam().mode), GetParam().result);
    EXPECT_EQ(std::string(text.c_str()), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, Trim, ::testing::Values(
    TrimCase{"Both", " \t rock \r\n", 0, 4, "rock"},
    TrimCase{"InnerKept", "  a b  ", 0, 3, "a b"},
    TrimCase{"AllSpace", " \n\t ", 0, 0, ""},
    TrimCase{"Empty", "", 0, 0, ""},
    TrimCase{"StartOnly", "  a  ", 1, 3, "a  "},
    TrimCase{"EndOnly", "  a  ", 2, 3, "  a"},
    TrimCase{"UnknownMode", " a ", 3, -1, " a "}),
    CaseName());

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

void PrintTo(const FindCase &c, std::ostream *os) { *os << c.name; }

class Find : public ::testing::TestWithParam<FindCase> {};

TEST_P(Find, ValueOfKey)
{
    const char *at = nullptr;
    size_t len = 0;
    ASSERT_EQ(QVKITKeyValueFind(GetParam().text.data(), GetParam().text.size(), GetParam().key,
                                &at, &len), GetParam().found);
    if (GetParam().found) {
        EXPECT_EQ(std::string(at, len), GetParam().value);
    }
}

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
    FindCase{"Absent", "a=1\n", "k", 0, ""}),
    CaseName());

}  // namespace
