// sharedb_test.cpp - the share database stand-in: smb.conf parsing and the path lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "smb_conf.h"

namespace {

using sharedb::ShareDef;
using testsupport::CaseName;

// How a file is read is held against Samba's own parser in sharedb_samba_test.cpp.

struct NormalCase {
    const char *name;
    std::string in;
    std::string out;
};

void PrintTo(const NormalCase &c, std::ostream *os)
{
    *os << c.name;
}

class Normalise : public ::testing::TestWithParam<NormalCase> {};

TEST_P(Normalise, Lexically)
{
    EXPECT_EQ(sharedb::NormalisePath(GetParam().in), GetParam().out);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Normalise, ::testing::Values(
    NormalCase{"Root", "/", "/"},
    NormalCase{"Plain", "/srv/music", "/srv/music"},
    NormalCase{"TrailingSlash", "/srv/music/", "/srv/music"},
    NormalCase{"RepeatedSlashes", "//srv///music", "/srv/music"},
    NormalCase{"Dots", "/srv/./music/.", "/srv/music"},
    NormalCase{"DotDot", "/srv/music/../private", "/srv/private"},
    NormalCase{"DotDotAboveRoot", "/../../srv", "/srv"},
    NormalCase{"DotsInNames", "/srv/..music/a.", "/srv/..music/a."},
    NormalCase{"Empty", "", ""},
    NormalCase{"Relative", "srv/music", ""}),
    CaseName());
// clang-format on

const std::vector<ShareDef> kShares = {
    {"Music", "", "/srv/music"},
    {"Live", "", "/srv/music/live/"},
    {"Private", "", "/srv/private"},
    {"Twin", "", "/srv//music"},
};

struct FindCase {
    const char *name;
    std::string text;
    const char *share;  // null: none
};

void PrintTo(const FindCase &c, std::ostream *os)
{
    *os << c.name;
}

class FindByPath : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindByPath, LongestShareOnComponentBoundary)
{
    const ShareDef *found = sharedb::FindShareByPath(kShares, GetParam().text);
    if (GetParam().share == nullptr) {
        EXPECT_EQ(found, nullptr) << found->name;
    } else {
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, GetParam().share);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, FindByPath, ::testing::Values(
    FindCase{"SharePathItself", "/srv/music", "Music"},
    FindCase{"Inside", "/srv/music/a/b.flac", "Music"},
    FindCase{"NestedLongestWins", "/srv/music/live/2019", "Live"},
    FindCase{"NestedItself", "/srv/music/live", "Live"},
    FindCase{"ComponentBoundary", "/srv/musicbox", nullptr},
    FindCase{"DotDotLeavesTheShare", "/srv/music/../private/x", "Private"},
    FindCase{"DotDotOutOfAll", "/srv/music/../../etc", nullptr},
    FindCase{"DoubleSlashes", "//srv//music//a", "Music"},
    FindCase{"TrailingSlash", "/srv/music/", "Music"},
    FindCase{"EqualPathsFirstWins", "/srv/music/x", "Music"},
    FindCase{"Parent", "/srv", nullptr},
    FindCase{"Empty", "", nullptr},
    FindCase{"Relative", "srv/music", nullptr}),
    CaseName());
// clang-format on

TEST(FindByPath, RootShareHoldsEveryAbsolutePath)
{
    std::vector<ShareDef> shares = {{"Root", "", "/"}, {"Music", "", "/srv/music"}};
    EXPECT_EQ(sharedb::FindShareByPath(shares, "/etc")->name, "Root");
    EXPECT_EQ(sharedb::FindShareByPath(shares, "/srv/music/a")->name, "Music");
}

}  // namespace
