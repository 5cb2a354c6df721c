// cgi.h - running an endpoint program as a web server would, and reading what it answered.
#pragma once

#include <json/value.h>

#include <map>
#include <string>

#include "call_site.h"
#include "child.h"
#include "files.h"
#include "json_print.h"

namespace testsupport {

struct CgiCall {
    std::map<std::string, std::string> env;  // CGI variables, e.g. REQUEST_METHOD
    std::string body;                        // standard input
};

// Runs program with exactly the variables of call (and those of InheritedEnv()).
RunResult RunCgi(const std::string &program, const CgiCall &call);

// A GET by an authenticated user with the given query string, carrying the client header that
// the web layer asks of every request (X-Requested-With), as the screens send it.
CgiCall Get(const std::string &query, const std::string &user = "admin");
// A urlencoded POST by an authenticated user; CONTENT_LENGTH is the body's size.
CgiCall Post(const std::string &body, const std::string &user = "admin");

struct CgiAnswer {
    std::string head;  // header lines, each ending in CR LF
    std::string body;  // everything after the blank line
    bool ok = false;   // whether the output had a head and a blank line at all
};
CgiAnswer SplitAnswer(const std::string &out);

// Expects what an action prints for a success: exit status 1, the reply's content type and
// exactly members and "success": true.
void ExpectSuccessReply(const RunResult &run, Json::Value members, CallSite where = HERE);

// Expects what an action prints for a failure: exit status 1, the reply's content type and
// exactly {"success":false,"error":{"section":"common","key":"error_system","line":LINE}}.
void ExpectErrorReply(const RunResult &run, int line, CallSite where = HERE);

// The line of the SetError call that answers a failure in an endpoint's source: the first line
// holding "SetError(" at or after the first line holding anchor (e.g. the failure's log message).
// The reply's line is part of the envelope the screens and logs rely on, so tests pin it to the
// call itself. 0 when there is no such line.
int ErrorReplyLine(const std::string &source, const std::string &anchor);
// The same for the two endpoints' sources.
int AirPlayErrorLine(const std::string &anchor);
int ShareErrorLine(const std::string &anchor);

// The JSON of body, or a string value "unparsable: ..." that no expectation will match.
Json::Value ParseJson(const std::string &body);

// Gives the web layer's access file (/etc/webcgi/access) these lines; an administrator "admin"
// by default.
void WriteAccessFile(const std::string &lines = "admin:3\n");

}  // namespace testsupport
