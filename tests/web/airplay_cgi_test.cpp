// airplay_cgi_test.cpp - airplay_select_cgi run as the web server runs it, one request a run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "case_name.h"
#include "cgi.h"
#include "child.h"
#include "foreign_listener.h"
#include "syslog_capture.h"

namespace {

using namespace testsupport;

const char kStore[] = "/var/packages/Sonavell/etc/multi_airplay.json";
const std::string kNotified = "opcode=16 payload=\"\"";

class AirPlayCgi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The levels matter to the refusal table: deputy at 2 is one short of admin at 3, and
        // operator is lower still. The leading comment line makes every test read a file that has
        // one.
        WriteAccessFile("# who may do what\nadmin:3\ndeputy:2\noperator:1\n");
        daemon_ = std::make_unique<Daemon>(std::vector<std::string>{AUDIOD_PATH}, "listening");
    }

    RunResult Call(const CgiCall &call) { return RunCgi(AIRPLAY_CGI, call); }

    // What the audio daemon was sent, once it is stopped.
    std::vector<std::string> DaemonHeard()
    {
        // Stopping comes before reading, so the lines are complete, but an apply made after this
        // call finds no daemon. Call it once, after the last request.
        daemon_->Stop();
        return daemon_->Lines();
    }

    // Expects the error reply, and the endpoint's own message logged last.
    void ExpectError(const RunResult &run, const std::vector<std::string> &ctrl_lines,
                     const std::string &message, CallSite where = HERE)
    {
        TRACE_CALL(where);
        ExpectErrorReply(run, AirPlayErrorLine("\"" + message + "\""));
        ExpectChannelThenEndpointLogs(log_, ctrl_lines, "audio_multi_airplay.cpp", message);
    }

    // Declared before the daemon, the capture is in place before SetUp starts it and is destroyed
    // after it.
    SyslogCapture log_;
    std::unique_ptr<Daemon> daemon_;
};

// Requests that run no action: the endpoint prints and logs nothing and exits 0; the layer
// answers with an HTTP error.
struct RefusedCase {
    const char *name;
    CgiCall call;
    const char *status;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

// Works on a copy and removes the variable altogether, which differs from setting it to an empty
// string; the table tries both for REMOTE_USER.
CgiCall Without(CgiCall call, const std::string &var)
{
    call.env.erase(var);
    return call;
}

// Adds or overwrites one variable and leaves the body alone. That is how ShortBody comes about: it
// declares 200 bytes while kApply has 38.
CgiCall With(CgiCall call, const std::string &var, const std::string &value)
{
    call.env[var] = value;
    return call;
}

class Refused : public AirPlayCgi, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, RunsNoActionAndExitsZero)
{
    // The seeded name differs from the one kApply would store, so an apply that slipped through
    // would show in the file.
    WriteFile(kStore, "[\"Kitchen\"]\n");
    RunResult run = Call(GetParam().call);
    EXPECT_EQ(run.exit_status, 0);
    CgiAnswer answer = SplitAnswer(run.out);
    ASSERT_TRUE(answer.ok) << run.out;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The blank after the code ends the number, leaving the reason phrase free.
    EXPECT_EQ(answer.head.rfind(std::string("Status: ") + GetParam().status + " ", 0), 0u)
        << answer.head;
    EXPECT_EQ(ParseJson(answer.body)["success"], false);
    EXPECT_TRUE(log_.TakeErrors().empty());
    EXPECT_EQ(ReadFile(kStore), "[\"Kitchen\"]\n");
    EXPECT_TRUE(DaemonHeard().empty());
}

// A complete, valid apply of ["Attic"], so that a row built on it is refused for the one thing the
// row changes.
const std::string kApply = "action=apply&checked=%5B%22Attic%22%5D";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Requests, Refused, ::testing::Values(
    RefusedCase{"NoRemoteUser", Without(Get(kApply), "REMOTE_USER"), "403"},
    RefusedCase{"EmptyRemoteUser", Get(kApply, ""), "403"},
    RefusedCase{"SpoofedUserHeaders",
                With(With(Without(Get(kApply), "REMOTE_USER"), "HTTP_REMOTE_USER", "admin"),
                     "HTTP_AUTHORIZATION", "Basic YWRtaW46eA=="), "403"},
    RefusedCase{"UnknownUser", Get(kApply, "mallory"), "403"},
    RefusedCase{"LevelTooLow", Get(kApply, "operator"), "403"},
    RefusedCase{"LevelJustBelowAdministrator", Get(kApply, "deputy"), "403"},
    RefusedCase{"UnsupportedMethod", With(Get(kApply), "REQUEST_METHOD", "PUT"), "403"},
    RefusedCase{"NoAction", Get("checked=%5B%5D"), "400"},
    // Which names run which action is the dispatch's (dispatch_test); one name that runs none:
    RefusedCase{"WrongCase", Get("action=Apply&checked=%5B%5D"), "400"},
    // The web layer's own refusals of a request it cannot read whole, before the endpoint runs
    // (its rules are the stand-in's, tested with it in appliance/tests/webcgi_test.cpp): here as
    // the endpoint's users meet them.
    RefusedCase{"NulInQuery", Get("action=apply&checked=%5B%22a%00%22%5D"), "400"},
    RefusedCase{"NulInBody", Post("action=apply&checked=%5B%22a%00%22%5D"), "400"},
    RefusedCase{"InvalidUtf8InBody", Post("action=apply&checked=%5B%22%FF%C0%80%22%5D"), "400"},
    RefusedCase{"ShortBody", With(Post(kApply), "CONTENT_LENGTH", "200"), "400"},
    RefusedCase{"BadContentLength", With(Post(kApply), "CONTENT_LENGTH", "12x"), "400"},
    RefusedCase{"OversizedBody", Post(kApply + "&pad=" + std::string(70000, 'x')), "413"}),
    CaseName());
// clang-format on

TEST_F(AirPlayCgi, NoAccessFileGrantsNothing)
{
    // SetUp has already written the file, so it has to be removed here; the assertion keeps the
    // test from passing with the file still in place.
    ASSERT_EQ(unlink("/etc/webcgi/access"), 0);
    RunResult run = Call(Get("action=load"));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out.rfind("Status: 403", 0), 0u);
}

TEST_F(AirPlayCgi, LoadOfNeverWrittenStoreIsEmptyArray)
{
    Json::Value members;
    members["selectedAirPlay"] = Json::Value(Json::arrayValue);
    ExpectSuccessReply(Call(Get("action=load")), members);
    EXPECT_TRUE(log_.TakeErrors().empty());
}

TEST_F(AirPlayCgi, LoadAnswersTheStoredArrayUnchanged)
{
    WriteFile(kStore, "[\"Kitchen\",\"Living room\",\"B\\u00fcro\"]\n");
    RunResult run = Call(Get("action=load&checked=ignored"));
    EXPECT_EQ(run.exit_status, 1);
    // The body is compared as text, which also fixes the member order and the final newline that a
    // parsed comparison would let pass.
    EXPECT_EQ(SplitAnswer(run.out).body,
              "{\"selectedAirPlay\":[\"Kitchen\",\"Living room\",\"B\xc3\xbcro\"],"
              "\"success\":true}\n");
    EXPECT_TRUE(DaemonHeard().empty());
}

TEST_F(AirPlayCgi, LoadOfCorruptStoreIsTheErrorReply)
{
    // The closing bracket is left out, so the text is not valid JSON.
    WriteFile(kStore, "[\"Kitchen\"");
    RunResult run = Call(Get("action=load"));
    ExpectError(run, {}, "Failed to load multiple AirPlay devices configure");
    EXPECT_FALSE(ParseJson(SplitAnswer(run.out).body).isMember("selectedAirPlay"));
}

// An apply stores the names as given, then notifies the daemon, however the request brings
// them; the query string's "checked" wins over the body's.
struct ApplyCase {
    const char *name;
    CgiCall call;
    std::string stored;
};

void PrintTo(const ApplyCase &c, std::ostream *os)
{
    *os << c.name;
}

CgiCall QueryOverBody()
{
    // Both places carry both names. Were the body to win, "action=load" would run and no store
    // would be written, so the stored "FromQuery" proves the order for "action" as well as for
    // "checked".
    CgiCall call = Post("checked=%5B%22FromBody%22%5D&action=load");
    call.env["QUERY_STRING"] = "action=apply&checked=%5B%22FromQuery%22%5D";
    return call;
}

class Apply : public AirPlayCgi, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(Apply, StoresThenNotifies)
{
    ExpectSuccessReply(Call(GetParam().call), Json::Value(Json::objectValue));
    EXPECT_TRUE(log_.TakeErrors().empty());
    EXPECT_EQ(ReadFile(kStore), GetParam().stored);
    EXPECT_EQ(DaemonHeard(), std::vector<std::string>{kNotified});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Apply, ::testing::Values(
    ApplyCase{"ByQueryString", Get("action=apply&checked=%5B%22Kitchen%22%2C+%22Attic%22%5D"),
              "[\"Kitchen\",\"Attic\"]\n"},
    ApplyCase{"ByPostBody", Post("action=apply&checked=%5B%22Den%22%5D"), "[\"Den\"]\n"},
    ApplyCase{"QueryStringWinsOverBodyForTheSameName", QueryOverBody(), "[\"FromQuery\"]\n"}),
    CaseName());
// clang-format on

TEST_F(AirPlayCgi, ApplyWithoutCheckedStoresAndSendsNothing)
{
    ExpectError(Call(Get("action=apply")), {}, "Bad parameter.");
    // Nothing seeded the store in this test, so ReadFile's marker for a missing file shows that
    // the refused apply did not create one.
    EXPECT_EQ(ReadFile(kStore), "<absent>");
    EXPECT_TRUE(DaemonHeard().empty());
}

struct BadSelection {
    const char *name;
    std::string query_value;  // urlencoded "checked"
};

void PrintTo(const BadSelection &c, std::ostream *os)
{
    *os << c.name;
}

class ApplyRefusedByStore : public AirPlayCgi,
                            public ::testing::WithParamInterface<BadSelection> {};

TEST_P(ApplyRefusedByStore, LeavesTheStoredSelectionAsItWas)
{
    WriteFile(kStore, "[\"Kitchen\"]\n");
    ExpectError(Call(Get("action=apply&checked=" + GetParam().query_value)), {},
                "Failed to save multiple AirPlay devices configure");
    // A refused selection must neither replace nor empty the earlier one.
    EXPECT_EQ(ReadFile(kStore), "[\"Kitchen\"]\n");
    EXPECT_TRUE(DaemonHeard().empty());
}

// The store's own rules for a selection are tested with the store, in
// appliance/tests/airplay_store_test.cpp; here, that a refusal reaches the reply.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Selections, ApplyRefusedByStore, ::testing::Values(
    BadSelection{"NotJson", "Kitchen"},
    BadSelection{"LoneLowSurrogate", "%5B%22%5Cudc00%22%5D"}),
    CaseName());
// clang-format on

TEST_F(AirPlayCgi, ApplyWithNoDaemonKeepsTheNewSelectionAndReportsTheFailure)
{
    // The stop has to precede the request, so that the connection attempt finds no socket file and
    // logs the message expected below.
    daemon_->Stop();
    ExpectError(Call(Get("action=apply&checked=%5B%22Porch%22%5D")),
                {"Failed to connect to /tmp/qivoaudiod.sock. [No such file or directory]"},
                "Failed to notify multiple AirPlay devices changed");
    // The store is written before the daemon is told, and a failed notification does not undo it.
    EXPECT_EQ(ReadFile(kStore), "[\"Porch\"]\n");
}

// Another account that listens on the daemon's path first is told nothing and believed in
// nothing: the apply is answered as with no daemon at all.
TEST_F(AirPlayCgi, ApplyWithTheSocketTakenByAnotherUserReportsTheFailure)
{
    SKIP_WITHOUT_OTHER_ACCOUNT(account);
    daemon_->Stop();
    ForeignListener squatter(account);
    ASSERT_TRUE(squatter.Listening());
    ExpectError(Call(Get("action=apply&checked=%5B%22Porch%22%5D")),
                {"Refused /tmp/qivoaudiod.sock: it is held by uid " + std::to_string(account.uid) +
                 ", not by the daemon's user."},
                "Failed to notify multiple AirPlay devices changed");
    EXPECT_EQ(ReadFile(kStore), "[\"Porch\"]\n");
    EXPECT_EQ(squatter.Heard(), 0u) << "bytes of the frame reached the other account";
}

// The largest selection a set accepts loads back whole.
TEST_F(AirPlayCgi, LargestAcceptedSelectionLoadsBack)
{
    std::string names, encoded;
    for (int i = 0; i < 256; i++) {
        // Each name is 6 + 51 + 3 = 60 characters, since 100 + i runs from 100 to 355 and keeps
        // three digits. With quotes that is 62, so 256 names, 255 commas and two brackets make
        // 16129 bytes.
        std::string name = "\\u0001" + std::string(51, 'n') + std::to_string(100 + i);
        names += (i ? "," : "") + ("\"" + name + "\"");
    }
    std::string checked = "[" + names + "]";
    // These two bounds guard the test itself: a change to the names that moves the text past the
    // limit, or well below it, stops here.
    ASSERT_LE(checked.size(), 16384u);
    ASSERT_GT(checked.size(), 16000u);
    for (char c : checked) {
        // Room for "%", two hex digits and the terminator. Every byte is encoded, which triples
        // the text to 48387 bytes.
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        encoded += hex;
    }
    ASSERT_EQ(Call(Post("action=apply&checked=" + encoded)).exit_status, 1);
    ASSERT_TRUE(log_.TakeErrors().empty());
    RunResult loaded = Call(Get("action=load"));
    Json::Value reply = ParseJson(SplitAnswer(loaded.out).body);
    EXPECT_EQ(reply["success"], true);
    EXPECT_EQ(reply["selectedAirPlay"].size(), 256u);
}

TEST_F(AirPlayCgi, ApplyThenLoadRoundTrip)
{
    // "A+B" is stored with a blank, and %C3%A9 is one character in two bytes; both must survive
    // decoding, storing and loading.
    ASSERT_EQ(Call(Post("action=apply&checked=%5B%22A+B%22%2C%22%C3%A9%22%5D")).exit_status, 1);
    EXPECT_EQ(SplitAnswer(Call(Get("action=load")).out).body,
              "{\"selectedAirPlay\":[\"A B\",\"\xc3\xa9\"],\"success\":true}\n");
}

}  // namespace
