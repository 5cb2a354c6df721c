// webcgi_double.h - a scripted double of the platform's web CGI layer (webman.h,
// action_handler.h), built from its headers alone, for the endpoints' contract tests: the test
// binary defines WebMan's and ActionHandler's members itself. A request is what the script says:
// whether the layer authorises it, and the parameters it holds; every call is recorded with its
// arguments, and every reply printed is kept as the layer would have printed it.
#pragma once

#include <json/value.h>

#include <map>
#include <string>
#include <vector>

namespace webdouble {

struct Script {
    bool authorized = true;
    std::map<std::string, std::string> parameters;  // any other name answers the fallback
};

// One call as the double saw it; fields that the function has not are left empty or 0.
struct Call {
    std::string function;    // "IsAuthorized", "In", "SetSuccess", "SetError", "PrintResponse"
    std::string name;        // In: the parameter; SetError: "SECTION/KEY"
    bool null_text = false;  // IsAuthorized: a null user; In: a null fallback
    int level = 0;           // IsAuthorized: the level; SetError: the line
    int position = 0;        // IsAuthorized: the methods; SetSuccess: whether success
};

struct Reply {
    Json::Value body;
    std::string content_type;
};

void Use(const Script &script);
std::vector<Call> Calls();     // since the last Use
std::vector<Reply> Replies();  // printed since the last Use

}  // namespace webdouble
