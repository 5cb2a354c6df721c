// share_cgi_test.cpp - share_lookup_cgi run as the web server runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "cgi.h"
#include "syslog_capture.h"

namespace {

using namespace testsupport;

const char kConf[] = "/etc/samba/smb.conf";
const char kTrace[] = "/tmp/sharedb.trace";

class ShareCgi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(system("mkdir -p /etc/samba"), 0);
        WriteAccessFile("admin:3\ndeputy:2\noperator:1\n");
        WriteFile(kConf, "[global]\nworkgroup = HOME\n"
                         "[Music]\ncomment = Songs\npath = /srv/music\n"
                         "[Live]\npath = /srv/music/live\n"
                         "[Private]\npath = /srv/private/\n");
    }

    RunResult Call(CgiCall call)
    {
        call.env["SHAREDB_TRACE"] = kTrace;
        return RunCgi(SHARE_CGI, call);
    }

    // Every call the endpoint made to the share database, in order.
    std::vector<std::string> DatabaseCalls()
    {
        std::string trace = ReadFile(kTrace);
        std::vector<std::string> calls;
        if (trace == "<absent>")
            return calls;
        size_t start = 0;
        for (size_t nl; (nl = trace.find('\n', start)) != std::string::npos; start = nl + 1)
            calls.push_back(trace.substr(start, nl - start));
        return calls;
    }

    // Expects the error reply, the given log lines and one release.
    void ExpectError(const RunResult &run, const std::vector<std::string> &logged,
                     const std::vector<std::string> &calls, CallSite where = HERE)
    {
        TRACE_CALL(where);
        // Without a log line, the failure is the lookup's.
        ExpectErrorReply(run, ShareErrorLine(logged.empty() ? "QIVOShareGetByAttrStr("
                                                            : "\"" + logged[0] + "\""));
        ExpectLogs(log_, "audio_utility.cpp", logged);
        EXPECT_EQ(DatabaseCalls(), calls);
    }

    void ExpectShare(const RunResult &run, const std::string &path, const std::string &name,
                     const std::string &share_path, CallSite where = HERE)
    {
        TRACE_CALL(where);
        Json::Value expected;
        expected["path"] = path;
        expected["share_name"] = name;
        expected["share_path"] = share_path;
        ExpectSuccessReply(run, expected, where);
        EXPECT_TRUE(log_.TakeErrors().empty());
        EXPECT_EQ(DatabaseCalls(), (std::vector<std::string>{"get record", "free record"}));
    }

    SyslogCapture log_;
};

struct RefusedCase {
    const char *name;
    CgiCall call;
    const char *status;
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

CgiCall NoUser(CgiCall call)
{
    call.env.erase("REMOTE_USER");
    return call;
}

class ShareRefused : public ShareCgi, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ShareRefused, MakesNoLookupAndExitsZero)
{
    RunResult run = Call(GetParam().call);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out.rfind(std::string("Status: ") + GetParam().status + " ", 0), 0u) << run.out;
    EXPECT_TRUE(log_.TakeErrors().empty());
    EXPECT_TRUE(DatabaseCalls().empty());
}

const std::string kPath = "&path=%2Fsrv%2Fmusic";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Requests, ShareRefused, ::testing::Values(
    RefusedCase{"NoUser", NoUser(Get("action=get_share_name" + kPath)), "403"},
    RefusedCase{"LevelTooLow", Get("action=get_share_name" + kPath, "operator"), "403"},
    RefusedCase{"LevelJustBelowAdministrator", Get("action=get_share_name" + kPath, "deputy"), "403"},
    RefusedCase{"NoAction", Get(kPath.substr(1)), "400"},
    // Which names run which action is the dispatch's (dispatch_test); one name that runs none:
    RefusedCase{"WrongCase", Get("action=Get_Share_Name" + kPath), "400"}),
    CaseName());
// clang-format on

// A path in a share: the reply echoes the path byte for byte and names the share and its path
// as configured; the longest share path it lies in wins, in lexically normal form.
struct FoundCase {
    const char *name;
    CgiCall call;
    std::string path, share, share_path;
};

void PrintTo(const FoundCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShareFound : public ShareCgi, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(ShareFound, NamesTheShareAndEchoesThePath)
{
    const FoundCase &c = GetParam();
    ExpectShare(Call(c.call), c.path, c.share, c.share_path);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ShareFound, ::testing::Values(
    FoundCase{"EchoesThePathByteForByte", Get("action=get_share_name&path=%2Fsrv%2F%2Fmusic%2F.%2Fa%20b%2F"),
              "/srv//music/./a b/", "Music", "/srv/music"},
    FoundCase{"NestedShareLongestWins", Post("action=get_share_name&path=/srv/music/live/2019"),
              "/srv/music/live/2019", "Live", "/srv/music/live"},
    FoundCase{"SharePathAsConfigured", Get("action=get_share_name&path=/srv/private"), "/srv/private",
              "Private", "/srv/private/"},
    FoundCase{"DotDotOutOfTheShareFindsTheOtherShare", Get("action=get_share_name&path=/srv/music/../private/x"),
              "/srv/music/../private/x", "Private", "/srv/private/"}),
    CaseName());
// clang-format on

TEST_F(ShareCgi, NoPathIsLoggedAndReleasesTheNullRecord)
{
    ExpectError(Call(Get("action=get_share_name")), {"Bad parameter."}, {"free null"});
}

struct NoShareCase {
    const char *name;
    std::string query;
};

void PrintTo(const NoShareCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoShare : public ShareCgi, public ::testing::WithParamInterface<NoShareCase> {};

// The mended answer: the error reply, not an unmarked null, and still nothing logged.
TEST_P(NoShare, IsTheErrorReplyWithoutALogLine)
{
    ExpectError(Call(Get("action=get_share_name&path=" + GetParam().query)), {}, {"free null"});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, NoShare, ::testing::Values(
    NoShareCase{"Empty", ""},
    NoShareCase{"Relative", "srv/music"},
    NoShareCase{"ComponentBoundary", "/srv/musicbox"},
    NoShareCase{"Outside", "/etc/passwd"},
    NoShareCase{"DotDotOut", "/srv/music/../../etc"}),
    CaseName());
// clang-format on

// A reply is declared UTF-8: a share whose name or path is not is named by none, and the path
// is answered as in no share; the other shares are found as ever.
TEST_F(ShareCgi, ShareNamedInBytesThatAreNotUtf8IsNoShare)
{
    WriteFile(
        kConf,
        "[Bad\xff]\npath = /srv/bad\n[Path]\npath = /srv/p\xc0\x80\n[Music]\npath = /srv/music\n");
    ExpectError(Call(Get("action=get_share_name&path=/srv/bad/x")), {}, {"free null"});
    unlink(std::string(kTrace).c_str());
    ExpectShare(Call(Get("action=get_share_name&path=/srv/music/a")), "/srv/music/a", "Music",
                "/srv/music");
}

// A share named "/.." 341 times and "/", its path "/" and 16351 %S, would be 16.7 MB long and
// hold every path, and every reply would carry it: no folder has such a path, so it is no share,
// and a lookup outside the file's other shares gets the short error reply.
TEST_F(ShareCgi, ASharePathLongerThanAnyFoldersHoldsNothing)
{
    std::string name, path;
    for (int i = 0; i < 341; i++)
        name += "/..";
    path = "/";
    for (int i = 0; i < 16351; i++)
        path += "%S";
    WriteFile(kConf, "[" + name + "/]\npath = " + path + "\n[Music]\npath = /srv/music\n");
    RunResult run = Call(Get("action=get_share_name&path=/etc/passwd"));
    EXPECT_LT(run.out.size(), 512u);
    ExpectError(run, {}, {"free null"});
    unlink(std::string(kTrace).c_str());
    ExpectShare(Call(Get("action=get_share_name&path=/srv/music/a")), "/srv/music/a", "Music",
                "/srv/music");
}

TEST_F(ShareCgi, MissingShareFileIsTheErrorReply)
{
    ASSERT_EQ(unlink(kConf), 0);
    ExpectError(Call(Get("action=get_share_name&path=/srv/music")), {}, {"free null"});
}

}  // namespace
