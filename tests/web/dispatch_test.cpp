// dispatch_test.cpp - the dispatch every endpoint's Process runs (web/endpoint.h): which action a
// request's "action" runs, over a table of two actions, as the endpoints' own tables are.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "case_name.h"
#include "cgi.h"
#include "endpoint.h"

namespace {

using testsupport::CaseName;

// The action that ran in this process's last dispatch; the endpoint's actions take only the
// handler, so they leave their mark here.
std::string g_ran;

void ActionLoad(ActionHandler &handler)
{
    g_ran = "load";
    Json::Value reply;
    handler.SetSuccess(reply, true);
    handler.PrintResponse(reply, kReplyContentType);
}

void ActionApply(ActionHandler &handler)
{
    g_ran = "apply";
    Json::Value reply;
    handler.SetSuccess(reply, true);
    handler.PrintResponse(reply, kReplyContentType);
}

const EndpointAction kActions[] = {
    {"load", ActionLoad},
    {"apply", ActionApply},
};

class TableHandler : public ActionHandler {
public:
    bool Process() override { return DispatchAction(*this, kActions); }
};

struct DispatchCase {
    const char *name;
    std::optional<std::string> action;  // the request's "action"; nullopt: none
    std::string ran;                    // the action that runs; "": none
};

void PrintTo(const DispatchCase &c, std::ostream *os)
{
    *os << c.name;
}

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, RunsOnlyTheActionNamedExactly)
{
    testsupport::WriteAccessFile();
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("REMOTE_USER", "admin", 1);
    setenv("HTTP_X_REQUESTED_WITH", "fetch", 1);
    std::string query = GetParam().action ? "action=" + *GetParam().action : "other=1";
    setenv("QUERY_STRING", query.c_str(), 1);
    g_ran.clear();
    bool ran;
    {
        TableHandler handler;
        ran = handler.Process();
    }
    EXPECT_EQ(ran, !GetParam().ran.empty());
    EXPECT_EQ(g_ran, GetParam().ran);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Names, Dispatch, ::testing::Values(
    DispatchCase{"First", "load", "load"},
    DispatchCase{"Second", "apply", "apply"},
    DispatchCase{"NoAction", std::nullopt, ""},
    DispatchCase{"Empty", "", ""},
    DispatchCase{"OtherCase", "Load", ""},
    DispatchCase{"AllCapitals", "APPLY", ""},
    DispatchCase{"TrailingBlank", "load+", ""},
    DispatchCase{"LeadingBlank", "+load", ""},
    DispatchCase{"OneCharacterMore", "loads", ""},
    DispatchCase{"OneCharacterLess", "appl", ""},
    DispatchCase{"NameOfAnotherEndpoint", "get_share_name", ""}),
    CaseName());
// clang-format on

TEST(Dispatch, ARefusedRequestRunsNothing)
{
    testsupport::WriteAccessFile("operator:1\n");
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("REMOTE_USER", "operator", 1);
    setenv("HTTP_X_REQUESTED_WITH", "fetch", 1);
    setenv("QUERY_STRING", "action=load", 1);
    g_ran.clear();
    TableHandler handler;
    EXPECT_FALSE(handler.Process());
    EXPECT_EQ(g_ran, "");
}

}  // namespace
