// airplay_http_test.cpp - airplay_select_cgi behind lighttpd: authentication, authorisation and
// the actions as a browser reaches them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "case_name.h"
#include "cgi.h"
#include "child.h"
#include "syslog_capture.h"
#include "web_server.h"

namespace {

using namespace testsupport;

// Drives the endpoint with curl arguments through a running web server and checks outcomes in the
// HTTP answer, the stored selection and the messages the audio daemon received. The fixture gives
// each test a listening daemon, a server and a store holding only Kitchen. The refusal table sends
// an otherwise complete apply and expects no effect, while the other tests cover load, apply, an
// oversized body and a stopped daemon. Reading the daemon's messages stops it, so that step comes
// last.
const char kStore[] = "/var/packages/Sonavell/etc/multi_airplay.json";
const char kEndpoint[] = "airplay_select_cgi";

class AirPlayHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        daemon_ = std::make_unique<Daemon>(std::vector<std::string>{AUDIOD_PATH}, "listening");
        server_ = std::make_unique<WebServer>(std::vector<std::string>{AIRPLAY_CGI});
        // The baseline selection. Tests that send an apply name other rooms or an empty list, so a
        // write shows up as a changed file.
        WriteFile(kStore, "[\"Kitchen\"]\n");
    }

    // Stops the daemon before reading its lines, so call this after the last request: a later
    // apply would find no listener.
    std::vector<std::string> DaemonHeard()
    {
        daemon_->Stop();
        return daemon_->Lines();
    }

    SyslogCapture log_;
    std::unique_ptr<Daemon> daemon_;
    // Declared last and so destroyed first: the server goes before the daemon, and the log capture
    // outlasts both.
    std::unique_ptr<WebServer> server_;
};

struct RefusedCase {
    const char *name;
    std::vector<std::string> curl_args;
    int status;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedHttp : public AirPlayHttp, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedHttp, ChangesNothing)
{
    std::vector<std::string> args = GetParam().curl_args;
    // The body decodes to checked=["Attic"] and is the same for each case, so only the case's own
    // arguments can cause the refusal. In UnknownAction the query says Apply while this body still
    // says apply, and the expected answer is 400.
    args.insert(args.end(), {"--data-binary", "action=apply&checked=%5B%22Attic%22%5D"});
    HttpAnswer answer = server_->Request(args, kEndpoint);
    EXPECT_EQ(answer.status, GetParam().status) << answer.head << answer.body;
    EXPECT_EQ(ReadFile(kStore), "[\"Kitchen\"]\n");
    EXPECT_TRUE(log_.TakeErrors().empty());
    EXPECT_TRUE(DaemonHeard().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Requests, RefusedHttp, ::testing::Values(
    RefusedCase{"NoCredentials", {}, 401},
    RefusedCase{"WrongPassword", {"-u", "alice:wrong"}, 401},
    RefusedCase{"SpoofedHeaderWithoutCredentials", {"-H", "Remote-User: alice"}, 401},
    RefusedCase{"UnknownUser", {"-u", "mallory:mallory-pw"}, 403},
    RefusedCase{"LevelTooLow", {"-u", "olga:olga-pw"}, 403},
    RefusedCase{"SpoofedHeaderOfLowerUser", {"-u", "olga:olga-pw", "-H", "Remote-User: alice"}, 403},
    RefusedCase{"UnknownAction", {"-u", "alice:alice-pw", "--url-query", "action=Apply"}, 400},
    RefusedCase{"MarkedCrossSiteByTheBrowser", {"-u", "alice:alice-pw", "-H", "Sec-Fetch-Site: cross-site"}, 403},
    RefusedCase{"OriginOfAnotherSite", {"-u", "alice:alice-pw", "-H", "Origin: http://evil.example"}, 403},
    RefusedCase{"OriginOfAnotherPort", {"-u", "alice:alice-pw", "-H", "Origin: http://127.0.0.1:8081"}, 403},
    RefusedCase{"ClientHeaderOfAnotherValue", {"-u", "alice:alice-pw", "-H", "X-Requested-With: com.example.app"}, 403}),
    CaseName());
// clang-format on

// A page of the appliance's own origin is a browser's ordinary case, and is served.
TEST_F(AirPlayHttp, SameOriginPageIsServed)
{
    // Port 8080 is the server's own origin; the refusal table sends the same host with 8081 and
    // expects 403.
    HttpAnswer applied = server_->Request(
        {"-u", "alice:alice-pw", "-H", "Sec-Fetch-Site: same-origin", "-H",
         "Origin: http://127.0.0.1:8080", "--data-binary", "action=apply&checked=%5B%22Den%22%5D"},
        kEndpoint);
    EXPECT_EQ(applied.status, 200);
    EXPECT_EQ(ReadFile(kStore), "[\"Den\"]\n");
}

TEST_F(AirPlayHttp, LoadAnswersTheStoredSelection)
{
    HttpAnswer answer =
        server_->Request({"-u", "alice:alice-pw"}, "airplay_select_cgi?action=load");
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.head.find("Content-Type: text/plain; charset=\"UTF-8\"\r\n"),
              std::string::npos);
    EXPECT_EQ(answer.body, "{\"selectedAirPlay\":[\"Kitchen\"],\"success\":true}\n");
}

TEST_F(AirPlayHttp, ApplyStoresNotifiesAndLoadsBack)
{
    // --data-urlencode encodes what follows the first equals sign, so the ampersand in "Porch &
    // Yard" stays inside checked instead of starting a new form field.
    HttpAnswer applied =
        server_->Request({"-u", "alice:alice-pw", "--data-urlencode", "action=apply",
                          "--data-urlencode", "checked=[\"Den\",\"Porch & Yard\"]"},
                         kEndpoint);
    EXPECT_EQ(applied.status, 200);
    EXPECT_EQ(applied.body, "{\"success\":true}\n");
    EXPECT_EQ(server_->Request({"-u", "alice:alice-pw"}, "airplay_select_cgi?action=load").body,
              "{\"selectedAirPlay\":[\"Den\",\"Porch & Yard\"],\"success\":true}\n");
    // Exactly one message is expected for the two requests: apply notifies, load does not.
    EXPECT_EQ(DaemonHeard(), std::vector<std::string>{"opcode=16 payload=\"\""});
}

TEST_F(AirPlayHttp, OversizedBodyIsRefusedUnread)
{
    // The padding brings the body to 70032 bytes. Its list is empty, so applying it would remove
    // Kitchen from the store.
    HttpAnswer answer =
        server_->Request({"-u", "alice:alice-pw", "--data-binary",
                          "action=apply&checked=%5B%5D&pad=" + std::string(70000, 'x')},
                         kEndpoint);
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(ReadFile(kStore), "[\"Kitchen\"]\n");
}

TEST_F(AirPlayHttp, ApplyWithNoDaemonAnswersTheErrorReply)
{
    daemon_->Stop();
    HttpAnswer answer = server_->Request(
        {"-u", "alice:alice-pw", "--data-binary", "action=apply&checked=%5B%22Den%22%5D"},
        kEndpoint);
    // The failure is reported in the JSON body, not in the HTTP status.
    EXPECT_EQ(answer.status, 200);
    Json::Value reply = ParseJson(answer.body);
    EXPECT_EQ(reply["success"], false);
    EXPECT_EQ(reply["error"]["key"], "error_system");
    // The selection is saved even though the notification failed; nothing is rolled back.
    EXPECT_EQ(ReadFile(kStore), "[\"Den\"]\n");
    ExpectChannelThenEndpointLogs(
        log_, {"Failed to connect to /tmp/qivoaudiod.sock. [No such file or directory]"},
        "audio_multi_airplay.cpp", "Failed to notify multiple AirPlay devices changed");
}

}  // namespace
