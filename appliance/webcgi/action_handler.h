// action_handler.h - the base of every endpoint handler, and the reply envelope.
//
// A handler answers one request: Process() checks, dispatches and prints at most one reply
// through PrintResponse. The reply is a JSON object marked by exactly one of
//   SetSuccess: "success": true (the endpoint's own members beside it), or
//   SetError:   "success": false, "error": {"section": S, "key": K, "line": N}.
// A handler that printed nothing (refused, bad request, no or unknown action) gets, when it is
// destroyed, an HTTP error from the layer: 403 for a refusal, 413 for a body that is too large,
// 400 otherwise, with {"success": false, "error": {"section": "request", "key": K,
// "message": M}} where K is "forbidden", "too_large" or "bad_request".
#pragma once

#include <json/value.h>

#include "webman.h"

class ActionHandler {
public:
    ActionHandler();
    virtual ~ActionHandler();
    ActionHandler(const ActionHandler &) = delete;
    ActionHandler &operator=(const ActionHandler &) = delete;

    // The handler's dispatch: true when an action ran.
    virtual bool Process() = 0;

    // The current request.
    WebMan &Web() { return web_; }

    // Marks reply a success (or, with false, a failure without error details).
    void SetSuccess(Json::Value &reply, bool success);
    // Marks reply a failure in the given section and key, at the caller's source line.
    void SetError(Json::Value &reply, const char *section, const char *key, int line);
    // Writes the CGI answer: "Content-Type: " content_type, a blank line, reply as compact JSON.
    void PrintResponse(Json::Value reply, const char *content_type);

private:
    WebMan web_;
    bool printed_ = false;
};
