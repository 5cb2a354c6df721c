// webcgi_double.cpp - the scripted web layer (see webcgi_double.h).
#include "webcgi_double.h"

#include "action_handler.h"
#include "webman.h"

namespace webdouble {
namespace {

Script g_script;
std::vector<Call> g_calls;
std::vector<Reply> g_replies;

}  // namespace

void Use(const Script &script)
{
    g_script = script;
    g_calls.clear();
    g_replies.clear();
}

std::vector<Call> Calls()
{
    return g_calls;
}

std::vector<Reply> Replies()
{
    return g_replies;
}

}  // namespace webdouble

using webdouble::Call;
using webdouble::g_calls;
using webdouble::g_script;

// The object holds no state of its own. Script, calls and replies are globals, so they outlive the
// endpoint's objects and can be read after its main has returned.
WebMan::WebMan() : state_(nullptr) {}

WebMan::~WebMan() {}

bool WebMan::IsAuthorized(const char *user, int level, _tag_cgi_position position)
{
    Call call;
    call.function = "IsAuthorized";
    call.name = user ? user : "";
    // The name is empty for a null user as well as for an empty one; this flag tells them apart.
    call.null_text = user == nullptr;
    call.level = level;
    call.position = position;
    g_calls.push_back(call);
    return g_script.authorized;
}

// The pointer returned for a found parameter points into the script, so it is valid only until the
// next Use. A name must be given, as it is made into a string.
const char *WebMan::In(const char *name, const char *fallback)
{
    Call call;
    call.function = "In";
    call.name = name;
    call.null_text = fallback == nullptr;
    g_calls.push_back(call);
    auto found = g_script.parameters.find(name);
    // A parameter present but empty gives "", not the fallback; only a missing one does.
    return found == g_script.parameters.end() ? fallback : found->second.c_str();
}

ActionHandler::ActionHandler() {}

ActionHandler::~ActionHandler() {}

void ActionHandler::SetSuccess(Json::Value &reply, bool success)
{
    Call call;
    call.function = "SetSuccess";
    // The position field carries the success flag here.
    call.position = success;
    g_calls.push_back(call);
    reply["success"] = success;
}

void ActionHandler::SetError(Json::Value &reply, const char *section, const char *key, int line)
{
    Call call;
    call.function = "SetError";
    // Section and key are joined into one text, such as "common/error_system".
    call.name = std::string(section) + "/" + key;
    call.level = line;
    g_calls.push_back(call);
    // An error reply is marked as failed here, with no need of a separate SetSuccess.
    reply["success"] = false;
    reply["error"]["section"] = section;
    reply["error"]["key"] = key;
    reply["error"]["line"] = line;
}

void ActionHandler::PrintResponse(Json::Value reply, const char *content_type)
{
    Call call;
    call.function = "PrintResponse";
    g_calls.push_back(call);
    printed_ = true;  // as the layer marks it
    // Kept instead of printed, one entry for each call, so a test can tell a missing or doubled
    // reply from a single one.
    webdouble::g_replies.push_back({std::move(reply), content_type});
}
