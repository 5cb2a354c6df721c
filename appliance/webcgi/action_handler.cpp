// action_handler.cpp - reply marking and output.
#include "action_handler.h"

#include <stdio.h>

#include <json/writer.h>

#include "webman_state.h"

namespace {

std::string Compact(const Json::Value &value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

void WriteAnswer(const char *status, const char *content_type, const std::string &body)
{
    // Without a Status header a CGI server answers 200, which is what PrintResponse relies on when
    // it passes null.
    if (status)
        fprintf(stdout, "Status: %s\r\n", status);
    fprintf(stdout, "Content-Type: %s\r\n\r\n%s\n", content_type, body.c_str());
    fflush(stdout);
}

// How the layer answers a request that ran no action, by the status WebMan gives it.
struct Refusal {
    const char *status_line;
    const char *key;
};

// Any status other than 403 and 413 takes the default, so a well-formed request for which no
// handler printed a reply is answered with 400 as well.
Refusal RefusalFor(int status)
{
    switch (status) {
    case 403: return {"403 Forbidden", "forbidden"};
    case 413: return {"413 Payload Too Large", "too_large"};
    default: return {"400 Bad Request", "bad_request"};
    }
}

}  // namespace

ActionHandler::ActionHandler() = default;

// Answers in place of a handler that never called PrintResponse. web_ is still usable here,
// because members are destroyed only after this body has run.
ActionHandler::~ActionHandler()
{
    if (printed_)
        return;
    Refusal refusal = RefusalFor(web_.state_->RefusalStatus());
    Json::Value answer;
    answer["success"] = false;
    answer["error"]["section"] = "request";
    answer["error"]["key"] = refusal.key;
    answer["error"]["message"] = web_.state_->RefusalMessage();
    WriteAnswer(refusal.status_line, "text/plain; charset=\"UTF-8\"", Compact(answer));
}

void ActionHandler::SetSuccess(Json::Value &reply, bool success)
{
    reply["success"] = success;
}

// operator[] creates "error" on first use and returns a reference into reply, so the three members
// land in reply itself.
void ActionHandler::SetError(Json::Value &reply, const char *section, const char *key, int line)
{
    reply["success"] = false;
    Json::Value &error = reply["error"];
    error["section"] = section;
    error["key"] = key;
    error["line"] = line;
}

// Setting printed_ keeps the destructor from adding a second answer after this one. Nothing here
// stops a second call from printing again, so a handler must call it once at most.
void ActionHandler::PrintResponse(Json::Value reply, const char *content_type)
{
    printed_ = true;
    WriteAnswer(nullptr, content_type, Compact(reply));
}
