// airplay_store_test.cpp - the selection store stand-in: what it refuses to store, the stored
// selection then left as it was.
#include <gtest/gtest.h>

#include <string>

#include "airplay_selection.h"
#include "case_name.h"
#include "files.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Runs one parameterized test over malformed or oversized selection texts: each case seeds the
// store file with a valid selection, offers the bad text to the setter, then requires both the
// invalid result and an unchanged file.
struct BadSelection {
    const char *name;
    std::string checked;
};

// Must stay in BadSelection's namespace, where gtest finds it by argument-dependent lookup.
void PrintTo(const BadSelection &c, std::ostream *os)
{
    *os << c.name;
}

class Refused : public ::testing::TestWithParam<BadSelection> {};

TEST_P(Refused, IsInvalidAndLeavesTheStoredSelectionAsItWas)
{
    // Seeded anew for each case, so no result depends on what an earlier one left.
    WriteFile(AIRPLAY_STORE_FILE, "[\"Kitchen\"]\n");
    EXPECT_EQ(QIVOAudioMultiAirPlaySet(GetParam().checked.c_str()), AIRPLAY_STORE_INVALID);
    // Compares every byte, final newline included, so a rewrite in another format fails too.
    EXPECT_EQ(ReadFile(AIRPLAY_STORE_FILE), "[\"Kitchen\"]\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Selections, Refused, ::testing::Values(
    BadSelection{"Empty", ""},
    BadSelection{"NotJson", "Kitchen"},
    BadSelection{"Object", "{\"a\":1}"},
    BadSelection{"NumberInArray", "[1]"},
    BadSelection{"TrailingGarbage", "[]x"},
    BadSelection{"RawControlCharacterInName", "[\"a\x01" "b\"]"},
    BadSelection{"RawTabInName", "[\"a\tb\"]"},
    BadSelection{"LoneLowSurrogate", "[\"\\udc00\"]"},
    BadSelection{"LoneHighSurrogate", "[\"\\uD800\"]"},
    BadSelection{"HighSurrogateThenLetter", "[\"\\uD800\\u0041\"]"},
    BadSelection{"DeeplyNested", std::string(200, '[') + "\"a\""},
    BadSelection{"TooManyDevices", "[" + [] {
        std::string items;
        // No comma precedes item 0: 257 equal names, 256 commas, 1027 bytes.
        for (int i = 0; i < 257; i++)
            items += (i ? "," : "") + std::string("\"d\"");
        return items;
    }() + "]"}),
    testsupport::CaseName());
// clang-format on

}  // namespace
