// endpoint_contract_test.cpp - both endpoints' own contract, against scripted doubles of the web
// layer, the selection store and the share database: what each action asks of the platform,
// with which arguments, and what it answers and logs for every result the platform may give,
// failures and odd values included. The endpoints run in-process, their main() renamed; the
// notification of the audio daemon is a seam of our own control channel, scripted here too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "airplay_double.h"
#include "airplay_store.h"
#include "case_name.h"
#include "ctrl.h"
#include "sharedb_double.h"
#include "syslog_capture.h"
#include "webcgi_double.h"
#include "webman.h"

int RunAirplayEndpoint();
int RunShareEndpoint();

namespace {

using testsupport::CaseName;
using testsupport::IsSourceLog;

const char kContentType[] = "text/plain; charset=\"UTF-8\"";

int g_notify_result = 0;
int g_notify_calls = 0;

std::vector<std::string> StoreCalls()
{
    std::vector<std::string> names;
    for (const airplaydouble::Call &call : airplaydouble::Calls())
        names.push_back(call.function + (call.function == "Set" ? " " + call.checked : ""));
    return names;
}

// The one reply printed, its content type checked.
Json::Value OnlyReply()
{
    std::vector<webdouble::Reply> replies = webdouble::Replies();
    EXPECT_EQ(replies.size(), 1u);
    if (replies.empty())
        return Json::Value();
    EXPECT_EQ(replies[0].content_type, kContentType);
    return replies[0].body;
}

// Whether reply is the error reply of section "common", key "error_system".
::testing::AssertionResult IsSystemError(const Json::Value &reply)
{
    if (reply.get("success", true).asBool() || reply["error"]["section"] != "common" ||
        reply["error"]["key"] != "error_system")
        return ::testing::AssertionFailure() << reply.toStyledString();
    return ::testing::AssertionSuccess();
}

class Endpoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_notify_result = 0;
        g_notify_calls = 0;
        airplaydouble::Use({});
        sharedouble::Use({});
    }
    // A request that the layer authorises, with these parameters.
    static void Request(std::map<std::string, std::string> parameters)
    {
        webdouble::Script script;
        script.parameters = std::move(parameters);
        webdouble::Use(script);
    }
    testsupport::SyslogCapture log_;
};

// ---- Dispatch ----------------------------------------------------------------------------

TEST_F(Endpoint, EachAsksTheLayerForAnAdministratorByAnyMethodBeforeReadingAnything)
{
    for (int (*run)() : {RunAirplayEndpoint, RunShareEndpoint}) {
        webdouble::Script refused;
        refused.authorized = false;
        refused.parameters = {{"action", "load"}, {"path", "/share/Music"}};
        webdouble::Use(refused);
        EXPECT_EQ(run(), 0);
        std::vector<webdouble::Call> calls = webdouble::Calls();
        ASSERT_EQ(calls.size(), 1u);
        const webdouble::Call &asked = calls[0];
        EXPECT_EQ(asked.function, "IsAuthorized");
        EXPECT_TRUE(asked.null_text);  // any user
        EXPECT_EQ(asked.level, 3);
        EXPECT_EQ(asked.position, CGI_POSITION_ANY);
        EXPECT_TRUE(webdouble::Replies().empty());
    }
    EXPECT_TRUE(airplaydouble::Calls().empty());
    EXPECT_TRUE(sharedouble::Calls().empty());
    EXPECT_TRUE(log_.Take().empty());
}

struct NoActionCase {
    const char *name;
    std::map<std::string, std::string> parameters;
};

void PrintTo(const NoActionCase &c, std::ostream *os)
{
    *os << c.name;
}

class RunsNoAction : public Endpoint, public ::testing::WithParamInterface<NoActionCase> {};

// The layer answers such a request itself: the endpoint prints nothing and calls no service.
TEST_P(RunsNoAction, AndLeavesTheAnswerToTheLayer)
{
    for (int (*run)() : {RunAirplayEndpoint, RunShareEndpoint}) {
        Request(GetParam().parameters);
        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(webdouble::Replies().empty());
    }
    EXPECT_TRUE(airplaydouble::Calls().empty());
    EXPECT_TRUE(sharedouble::Calls().empty());
    EXPECT_TRUE(log_.Take().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Requests, RunsNoAction, ::testing::Values(
    NoActionCase{"NoAction", {{"checked", "[]"}, {"path", "/share"}}},
    NoActionCase{"EmptyAction", {{"action", ""}}},
    NoActionCase{"OtherCase", {{"action", "Load"}}},
    NoActionCase{"TrailingBlank", {{"action", "get_share_name "}}},
    NoActionCase{"Unknown", {{"action", "delete"}}}),
    CaseName());
// clang-format on

// ---- airplay_select_cgi: load ------------------------------------------------------------

struct LoadCase {
    const char *name;
    int result;
    Json::Value selection;
    bool succeeds;
};

void PrintTo(const LoadCase &c, std::ostream *os)
{
    *os << c.name;
}

Json::Value Names(std::vector<std::string> names)
{
    Json::Value array(Json::arrayValue);
    for (const std::string &name : names)
        array.append(name);
    return array;
}

class Load : public Endpoint, public ::testing::WithParamInterface<LoadCase> {};

// One load of the store, its selection (null when asked for) answered as it is, or the error
// reply and the log line for anything else the store answers.
TEST_P(Load, AnswersTheSelectionOrTheErrorReply)
{
    airplaydouble::Script store;
    store.load_result = GetParam().result;
    store.selection = GetParam().selection;
    airplaydouble::Use(store);
    Request({{"action", "load"}});
    EXPECT_EQ(RunAirplayEndpoint(), 1);
    ASSERT_EQ(StoreCalls(), std::vector<std::string>{"Load"});
    EXPECT_FALSE(airplaydouble::Calls()[0].null_text) << "the selection must be null on entry";
    Json::Value reply = OnlyReply();
    std::vector<std::string> logged = log_.TakeErrors();
    if (GetParam().succeeds) {
        EXPECT_EQ(reply["success"], true);
        EXPECT_EQ(reply["selectedAirPlay"], GetParam().selection);
        EXPECT_TRUE(logged.empty());
    } else {
        EXPECT_TRUE(IsSystemError(reply));
        EXPECT_FALSE(reply.isMember("selectedAirPlay"));
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(IsSourceLog(logged[0], "audio_multi_airplay.cpp",
                                "Failed to load multiple AirPlay devices configure"));
    }
    EXPECT_EQ(g_notify_calls, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(StoreAnswers, Load, ::testing::Values(
    LoadCase{"Stored", 0, Names({"Kitchen", "Attic \xc3\xbc"}), true},
    LoadCase{"NeverWritten", 0, Names({}), true},
    LoadCase{"Invalid", AIRPLAY_STORE_INVALID, Names({"Kitchen"}), false},
    LoadCase{"IoError", AIRPLAY_STORE_IO_ERROR, Json::Value(), false},
    LoadCase{"OtherPositiveResult", 7, Names({}), false},
    LoadCase{"OtherNegativeResult", -5, Names({}), false},
    // Success, yet no array: the screen is never handed what is no selection.
    LoadCase{"SuccessWithoutASelection", 0, Json::Value(), false},
    LoadCase{"SuccessWithAnObject", 0, Json::Value(Json::objectValue), false},
    LoadCase{"SuccessWithAText", 0, Json::Value("Kitchen"), false}),
    CaseName());
// clang-format on

// ---- airplay_select_cgi: apply -----------------------------------------------------------

struct ApplyCase {
    const char *name;
    int set_result;
    int notify_result;
    bool notifies;       // whether the daemon is told
    const char *logged;  // the one log line, or null
};

void PrintTo(const ApplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class Apply : public Endpoint, public ::testing::WithParamInterface<ApplyCase> {};

// The text of "checked" goes to the store byte for byte; the daemon is told only of a stored
// selection; success only when both succeeded, else the error reply and one log line.
TEST_P(Apply, StoresTheTextThenTellsTheDaemon)
{
    const std::string checked = "[\"Kitchen\",\"a\\\"b\",\"\xc3\xbc\"]";
    airplaydouble::Script store;
    store.set_result = GetParam().set_result;
    airplaydouble::Use(store);
    g_notify_result = GetParam().notify_result;
    Request({{"action", "apply"}, {"checked", checked}});
    EXPECT_EQ(RunAirplayEndpoint(), 1);
    EXPECT_EQ(StoreCalls(), std::vector<std::string>{"Set " + checked});
    EXPECT_EQ(g_notify_calls, GetParam().notifies ? 1 : 0);
    Json::Value reply = OnlyReply();
    std::vector<std::string> logged = log_.TakeErrors();
    if (GetParam().logged == nullptr) {
        EXPECT_EQ(reply["success"], true);
        EXPECT_TRUE(logged.empty());
    } else {
        EXPECT_TRUE(IsSystemError(reply));
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(IsSourceLog(logged[0], "audio_multi_airplay.cpp", GetParam().logged));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Answers, Apply, ::testing::Values(
    ApplyCase{"StoredAndTold", 0, 0, true, nullptr},
    ApplyCase{"RefusedByTheStore", AIRPLAY_STORE_INVALID, 0, false,
              "Failed to save multiple AirPlay devices configure"},
    ApplyCase{"StoreWriteFailed", AIRPLAY_STORE_IO_ERROR, 0, false,
              "Failed to save multiple AirPlay devices configure"},
    ApplyCase{"StoreAnswersAnotherResult", 3, 0, false,
              "Failed to save multiple AirPlay devices configure"},
    ApplyCase{"DaemonNotTold", 0, -1, true, "Failed to notify multiple AirPlay devices changed"},
    ApplyCase{"DaemonAnswersAnotherResult", 0, 2, true,
              "Failed to notify multiple AirPlay devices changed"}),
    CaseName());
// clang-format on

TEST_F(Endpoint, ApplyOfAnEmptyCheckedStoresTheEmptyText)
{
    Request({{"action", "apply"}, {"checked", ""}});
    EXPECT_EQ(RunAirplayEndpoint(), 1);
    EXPECT_EQ(StoreCalls(), std::vector<std::string>{"Set "});
    EXPECT_EQ(OnlyReply()["success"], true);
}

TEST_F(Endpoint, ApplyWithoutCheckedAsksNoServiceAndLogsTheBadParameter)
{
    Request({{"action", "apply"}});
    EXPECT_EQ(RunAirplayEndpoint(), 1);
    EXPECT_TRUE(StoreCalls().empty());
    EXPECT_EQ(g_notify_calls, 0);
    EXPECT_TRUE(IsSystemError(OnlyReply()));
    std::vector<std::string> logged = log_.TakeErrors();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(IsSourceLog(logged[0], "audio_multi_airplay.cpp", "Bad parameter."));
    // "checked" is asked for without a fallback: a missing one is told from an empty one.
    std::vector<webdouble::Call> calls = webdouble::Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[2].function, "In");
    EXPECT_EQ(calls[2].name, "checked");
    EXPECT_TRUE(calls[2].null_text);
}

// ---- share_lookup_cgi: get_share_name ----------------------------------------------------

struct LookupCase {
    const char *name;
    int result;
    sharedouble::Record record;
    bool succeeds;
};

void PrintTo(const LookupCase &c, std::ostream *os)
{
    *os << c.name;
}

class Lookup : public Endpoint, public ::testing::WithParamInterface<LookupCase> {};

// One lookup by path (attribute 1) of the text as given; the share named only for a whole record
// with success; every record handed out freed once, whatever the result; no log line.
TEST_P(Lookup, NamesTheShareOrAnswersTheErrorReply)
{
    sharedouble::Script shares;
    shares.result = GetParam().result;
    shares.record = GetParam().record;
    sharedouble::Use(shares);
    const std::string path = "/share/Music/../Music/a b/\xc3\xbc";
    Request({{"action", "get_share_name"}, {"path", path}});
    EXPECT_EQ(RunShareEndpoint(), 1);
    std::vector<sharedouble::Call> calls = sharedouble::Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, "Get");
    EXPECT_EQ(calls[0].text, path);
    EXPECT_EQ(calls[0].attr, 1);
    EXPECT_EQ(calls[1].function, "Free");
    EXPECT_EQ(sharedouble::LiveRecords(), 0);
    EXPECT_EQ(sharedouble::BadFrees(), 0);
    Json::Value reply = OnlyReply();
    if (GetParam().succeeds) {
        EXPECT_EQ(reply["success"], true);
        EXPECT_EQ(reply["path"], path);
        EXPECT_EQ(reply["share_name"], "Music");
        EXPECT_EQ(reply["share_path"], "/share/Music");
        EXPECT_FALSE(reply.isMember("comment"));
    } else {
        EXPECT_TRUE(IsSystemError(reply));
        EXPECT_FALSE(reply.isMember("share_name"));
    }
    EXPECT_TRUE(log_.Take().empty());  // no share is no fault of the appliance
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ShareAnswers, Lookup, ::testing::Values(
    LookupCase{"Found", 0, sharedouble::Record::Whole, true},
    LookupCase{"NoShare", 1, sharedouble::Record::None, false},
    LookupCase{"NoShareDatabase", -1, sharedouble::Record::None, false},
    LookupCase{"AnotherResult", 4, sharedouble::Record::None, false},
    // Odd answers the header does not allow: never a crash, never a record left behind.
    LookupCase{"FoundWithANullRecord", 0, sharedouble::Record::Null, false},
    LookupCase{"FoundWithNullTexts", 0, sharedouble::Record::NullTexts, false},
    LookupCase{"FoundWithANullNameAlone", 0, sharedouble::Record::NullName, false},
    LookupCase{"FoundWithANullPathAlone", 0, sharedouble::Record::NullPath, false},
    LookupCase{"NoShareYetARecord", 1, sharedouble::Record::Whole, false}),
    CaseName());
// clang-format on

TEST_F(Endpoint, LookupWithoutPathAsksNoServiceAndLogsTheBadParameter)
{
    Request({{"action", "get_share_name"}});
    EXPECT_EQ(RunShareEndpoint(), 1);
    EXPECT_TRUE(sharedouble::Calls().empty() ||
                (sharedouble::Calls().size() == 1 && sharedouble::Calls()[0].record == nullptr));
    EXPECT_TRUE(IsSystemError(OnlyReply()));
    std::vector<std::string> logged = log_.TakeErrors();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(IsSourceLog(logged[0], "audio_utility.cpp", "Bad parameter."));
}

}  // namespace

// Our control channel's notification, scripted: the endpoint's seam to the audio daemon.
int QIVOAudioCtrlMultiAirPlayNotify(void)
{
    g_notify_calls++;
    return g_notify_result;
}
