// ctrl_wire_test.cpp - what each command operation puts on the wire, byte for byte.
#include <float.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "ctrl.h"
#include "frame_catcher.h"
#include "syslog_capture.h"

namespace {

using testsupport::FrameCatcher;
using testsupport::SyslogCapture;

// The frame as the daemon must see it: opcode little-endian, text, zeros to 8196 bytes.
std::string ExpectedFrame(uint32_t opcode, const std::string &text)
{
    // The whole 8196 bytes start as zeros, so comparing against this string also checks that a
    // command leaves nothing but zeros after its text.
    std::string frame(8196, '\0');
    // Shifting picks the bytes by value, so the result does not depend on the host's byte order:
    // opcode 38 (0x26) gives 26 00 00 00.
    for (int i = 0; i < 4; i++)
        frame[i] = static_cast<char>((opcode >> (8 * i)) & 0xff);
    // Replaces as many bytes as it puts in, so the length stays 8196 as long as the text has at
    // most 8192 bytes; a longer one would make the string grow.
    frame.replace(4, text.size(), text);
    return frame;
}

struct WireCase {
    const char *name;
    // Holds a plain command function as it is, or a lambda that supplies the argument of one that
    // takes a value.
    std::function<int()> send;
    uint32_t opcode;
    std::string payload;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for the parameter
// instead of dumping its bytes.
void PrintTo(const WireCase &c, std::ostream *os)
{
    *os << c.name;
}

class WireTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireTest, SendsExactFrameAndSucceedsOnOneByteReply)
{
    SyslogCapture log;
    FrameCatcher daemon;
    EXPECT_EQ(GetParam().send(), 0);
    EXPECT_EQ(daemon.Frame(), ExpectedFrame(GetParam().opcode, GetParam().payload));
    EXPECT_TRUE(log.TakeErrors().empty());
}

// At namespace scope, so the captureless lambda in the Cmd38Floats row can use it.
const float kZeros[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The command list of ctrl.h, from which the operations, audioctl's list and the counts the
// manuals give are made, holds the protocol's commands and no other.
TEST(CommandList, HoldsTheProtocolsOpcodesAlone)
{
#define OPCODE(opcode, name, argument) opcode,
    const std::vector<int> listed = {QIVO_AUDIO_CTRL_COMMANDS(OPCODE)};
#undef OPCODE
    EXPECT_EQ(listed, (std::vector<int>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                        12, 13, 16, 31, 32, 34, 35, 36, 37, 38, 39}));
}

// Every operation, each with the opcode the protocol gives it: nothing else is sent.
// clang-format off
INSTANTIATE_TEST_SUITE_P(AllCommands, WireTest, ::testing::Values(
    WireCase{"Cmd1", QIVOAudioCtrlCmd1, 1, ""},
    WireCase{"Cmd2", QIVOAudioCtrlCmd2, 2, ""},
    WireCase{"Cmd3", QIVOAudioCtrlCmd3, 3, ""},
    WireCase{"Cmd4", QIVOAudioCtrlCmd4, 4, ""},
    WireCase{"Cmd5", QIVOAudioCtrlCmd5, 5, ""},
    WireCase{"Cmd6", QIVOAudioCtrlCmd6, 6, ""},
    WireCase{"Cmd7", QIVOAudioCtrlCmd7, 7, ""},
    WireCase{"Cmd8Int", [] { return QIVOAudioCtrlCmd8Int(-5); }, 8, "-5"},
    WireCase{"Cmd9Int", [] { return QIVOAudioCtrlCmd9Int(9); }, 9, "9"},
    WireCase{"Cmd10", QIVOAudioCtrlCmd10, 10, ""},
    WireCase{"Cmd11Int", [] { return QIVOAudioCtrlCmd11Int(110); }, 11, "110"},
    WireCase{"Cmd12", QIVOAudioCtrlCmd12, 12, ""},
    WireCase{"Cmd13", QIVOAudioCtrlCmd13, 13, ""},
    WireCase{"MultiAirPlayNotify", QIVOAudioCtrlMultiAirPlayNotify, 16, ""},
    WireCase{"Cmd31", QIVOAudioCtrlCmd31, 31, ""},
    WireCase{"Cmd32", QIVOAudioCtrlCmd32, 32, ""},
    WireCase{"Cmd34", QIVOAudioCtrlCmd34, 34, ""},
    WireCase{"Cmd35Int", [] { return QIVOAudioCtrlCmd35Int(350); }, 35, "350"},
    WireCase{"Cmd36", QIVOAudioCtrlCmd36, 36, ""},
    WireCase{"Cmd37", QIVOAudioCtrlCmd37, 37, ""},
    WireCase{"Cmd38Floats", [] { return QIVOAudioCtrlCmd38Floats(kZeros); }, 38,
             "0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0"},
    WireCase{"Cmd39Int", [] { return QIVOAudioCtrlCmd39Int(-39); }, 39, "-39"}),
    testsupport::CaseName());
// clang-format on

// Payload text of the integer form.
struct IntCase {
    const char *name;
    int value;
    const char *text;
};

void PrintTo(const IntCase &c, std::ostream *os)
{
    *os << c.name;
}

class IntPayloadTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntPayloadTest, WritesPercentD)
{
    FrameCatcher daemon;
    // One integer command stands for the form here; the other integer commands have one value each
    // in the AllCommands table.
    ASSERT_EQ(QIVOAudioCtrlCmd8Int(GetParam().value), 0);
    EXPECT_EQ(daemon.Frame(), ExpectedFrame(8, GetParam().text));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, IntPayloadTest, ::testing::Values(
    IntCase{"Zero", 0, "0"}, IntCase{"Negative", -5, "-5"}, IntCase{"Positive", 7, "7"},
    IntCase{"Max", INT_MAX, "2147483647"}, IntCase{"Min", INT_MIN, "-2147483648"}),
    testsupport::CaseName());
// clang-format on

// Payload text of the ten-value form.
struct FloatsCase {
    const char *name;
    // Must hold ten values: the test passes only data(), so the command is given no length.
    std::vector<float> values;
    std::string text;
};

void PrintTo(const FloatsCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string Repeat(const std::string &word, int times)
{
    std::string out;
    for (int i = 0; i < times; i++)
        out += (i ? " " : "") + word;
    return out;
}

// FLT_MAX is a whole number of 39 digits, written out exactly. With the sign and ".0" it takes 42
// characters, so ten of them and nine spaces make 429.
const std::string kFltMax = "340282346638528859811704183484516925440.0";

class FloatsPayloadTest : public ::testing::TestWithParam<FloatsCase> {};

TEST_P(FloatsPayloadTest, WritesTenValuesWithOneDecimal)
{
    FrameCatcher daemon;
    ASSERT_EQ(QIVOAudioCtrlCmd38Floats(GetParam().values.data()), 0);
    // In the Mixed row 0.05f lies just above 0.05 and rounds up to 0.1, while 0.25 and -7.25 are
    // exact ties and go to the even digit, 0.2 and -7.2. A negative value that rounds to zero
    // keeps its sign, so -0.04 gives -0.0.
    EXPECT_EQ(daemon.Frame(), ExpectedFrame(38, GetParam().text));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, FloatsPayloadTest, ::testing::Values(
    FloatsCase{"Mixed", {1.5f, -2.0f, 12.0f, -0.04f, 0.04f, 0.05f, 0.25f, -7.25f, 100.0f, 3.0f},
               "1.5 -2.0 12.0 -0.0 0.0 0.1 0.2 -7.2 100.0 3.0"},
    FloatsCase{"Smallest", std::vector<float>(10, FLT_MIN), Repeat("0.0", 10)},
    FloatsCase{"NegativeDenormal", std::vector<float>(10, -FLT_TRUE_MIN), Repeat("-0.0", 10)},
    // The longest text there is: 429 characters.
    FloatsCase{"NegativeMax", std::vector<float>(10, -FLT_MAX), Repeat("-" + kFltMax, 10)},
    FloatsCase{"NotFinite", {INFINITY, -INFINITY, NAN, -NAN, FLT_MAX, 0, 0, 0, 0, 0},
               "inf -inf nan -nan " + kFltMax + " 0.0 0.0 0.0 0.0 0.0"}),
    testsupport::CaseName());
// clang-format on

// A caller that switched to a locale with another decimal point still sends full stops: a comma
// (de_DE), or the two-byte ARABIC DECIMAL SEPARATOR U+066B (ps_AF), whose replacement must move
// the rest of the text, terminator included.
struct LocaleCase {
    const char *name;
    // Without the codeset: the test appends ".UTF-8" for the output directory and for setlocale.
    const char *locale;
    const char *decimal_point;
};

void PrintTo(const LocaleCase &c, std::ostream *os)
{
    *os << c.name;
}

class CallersLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(CallersLocale, FloatsPayloadIgnoresIt)
{
    // Compiles the locale into a directory of its own, so the system need not have it installed,
    // only localedef and the locale's source. Any nonzero exit status fails the test.
    std::string build = std::string("mkdir -p /tmp/locale && localedef -i ") + GetParam().locale +
                        " -f UTF-8 /tmp/locale/" + GetParam().locale + ".UTF-8 >/dev/null 2>&1";
    ASSERT_EQ(system(build.c_str()), 0);
    // Has to come before setlocale, which looks in this directory for the locale just built.
    setenv("LOCPATH", "/tmp/locale", 1);
    ASSERT_NE(setlocale(LC_ALL, (std::string(GetParam().locale) + ".UTF-8").c_str()), nullptr);
    // Proves the locale is in force; with a full stop as its decimal point the payload check below
    // would pass without testing anything.
    ASSERT_STREQ(localeconv()->decimal_point, GetParam().decimal_point);
    FrameCatcher daemon;
    // The last value is not zero, so a tail that was cut off or moved wrongly after the earlier
    // separators were replaced shows in the payload.
    const float values[10] = {1.5f, -2.0f, 0, 0, 0, 0, 0, 0, 0, 1234.5f};
    int result = QIVOAudioCtrlCmd38Floats(values);
    // Set back before the result is asserted, since a failed ASSERT returns at once and would
    // leave later tests in this process under the other locale.
    setlocale(LC_ALL, "C");
    ASSERT_EQ(result, 0);
    EXPECT_EQ(daemon.Frame(), ExpectedFrame(38, "1.5 -2.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 1234.5"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Locales, CallersLocale, ::testing::Values(
    LocaleCase{"DecimalComma", "de_DE", ","},
    LocaleCase{"TwoByteDecimalSeparator", "ps_AF", "\xd9\xab"}),
    testsupport::CaseName());
// clang-format on

}  // namespace
