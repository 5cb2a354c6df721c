// cgi.cpp - CGI runs for the endpoint tests.
#include "cgi.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <json/reader.h>

namespace testsupport {

RunResult RunCgi(const std::string &program, const CgiCall &call)
{
    RunSpec job;
    job.argv = {program};
    job.env = InheritedEnv();
    // The call's variables are appended after the inherited ones and nothing drops a repeated
    // name, so a call should not set a name that InheritedEnv() also passes on.
    for (const auto &var : call.env)
        job.env.push_back(var.first + "=" + var.second);
    job.input = call.body;
    return Run(job);
}

CgiCall Get(const std::string &query, const std::string &user)
{
    CgiCall call;
    call.env = {{"GATEWAY_INTERFACE", "CGI/1.1"},
                {"REQUEST_METHOD", "GET"},
                {"QUERY_STRING", query},
                {"AUTH_TYPE", "Basic"},
                {"REMOTE_USER", user},
                {"HTTP_X_REQUESTED_WITH", "fetch"}};
    return call;
}

CgiCall Post(const std::string &body, const std::string &user)
{
    // Starting from Get keeps the signed-in user and the client header on a POST; QUERY_STRING
    // stays present but empty, and only what differs is set below.
    CgiCall call = Get("", user);
    call.env["REQUEST_METHOD"] = "POST";
    call.env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    // Counted in bytes, to match what the child gets on standard input: "a=1&b=2" gives 7.
    call.env["CONTENT_LENGTH"] = std::to_string(body.size());
    call.body = body;
    return call;
}

CgiAnswer SplitAnswer(const std::string &out)
{
    CgiAnswer answer;
    // The first blank line splits the output, so later ones stay in the body. For "A: b" CR LF CR
    // LF "hi" it is found at 4: the head is the first 6 bytes, with its own CR LF, and the body
    // starts at 8.
    size_t blank = out.find("\r\n\r\n");
    if (blank == std::string::npos)
        return answer;
    answer.head = out.substr(0, blank + 2);
    answer.body = out.substr(blank + 4);
    answer.ok = true;
    return answer;
}

void WriteAccessFile(const std::string &lines)
{
    mkdir("/etc/webcgi", 0755);
    WriteFile("/etc/webcgi/access", lines);
}

int ErrorReplyLine(const std::string &source, const std::string &anchor)
{
    std::string text = ReadFile(source);
    bool anchored = false;
    int number = 0;
    size_t start = 0;
    // Only lines ended by a newline are looked at. The "<absent>" that ReadFile gives for a
    // missing file has none, so it ends in the failure below.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = text.substr(start, nl - start);
        number++;
        anchored = anchored || line.find(anchor) != std::string::npos;
        if (anchored && line.find("SetError(") != std::string::npos)
            return number;
    }
    ADD_FAILURE() << "no SetError after '" << anchor << "' in " << source;
    return 0;
}

int AirPlayErrorLine(const std::string &anchor)
{
    return ErrorReplyLine(AIRPLAY_SOURCE, anchor);
}
int ShareErrorLine(const std::string &anchor)
{
    return ErrorReplyLine(SHARE_SOURCE, anchor);
}

void ExpectSuccessReply(const RunResult &run, Json::Value members, CallSite where)
{
    TRACE_CALL(where);
    EXPECT_EQ(run.exit_status, 1);
    CgiAnswer answer = SplitAnswer(run.out);
    ASSERT_TRUE(answer.ok) << run.out;
    EXPECT_EQ(answer.head, "Content-Type: text/plain; charset=\"UTF-8\"\r\n");
    // members is this function's own copy, so the caller's value is untouched. A null value
    // becomes an object here, which lets a caller with no further members pass Json::Value().
    members["success"] = true;
    EXPECT_EQ(ParseJson(answer.body), members) << answer.body;
}

void ExpectErrorReply(const RunResult &run, int line, CallSite where)
{
    TRACE_CALL(where);
    EXPECT_EQ(run.exit_status, 1);
    CgiAnswer answer = SplitAnswer(run.out);
    ASSERT_TRUE(answer.ok) << run.out;
    EXPECT_EQ(answer.head, "Content-Type: text/plain; charset=\"UTF-8\"\r\n");
    Json::Value reply = ParseJson(answer.body);
    EXPECT_EQ(reply["success"], false) << answer.body;
    EXPECT_EQ(reply["error"]["section"], "common");
    EXPECT_EQ(reply["error"]["key"], "error_system");
    // An absent line would read as null, which asInt() turns into 0, the same value ErrorReplyLine
    // returns when it finds nothing; this check keeps the two from matching.
    EXPECT_TRUE(reply["error"]["line"].isInt()) << answer.body;
    EXPECT_EQ(reply["error"]["line"].asInt(), line)
        << "the reply's line is not its SetError call's";
    // Looking up an absent name above adds it as null, so the sizes only show surplus members;
    // absent ones fail their own expectation.
    EXPECT_EQ(reply.size(), 2u) << answer.body;
    EXPECT_EQ(reply["error"].size(), 3u) << answer.body;
}

Json::Value ParseJson(const std::string &body)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(body.data(), body.data() + body.size(), &value, &errors))
        return Json::Value("unparsable: " + body);
    return value;
}

}  // namespace testsupport
