// webman.cpp - request parameters and authorisation.
#include "webman_state.h"

#include <stdlib.h>
#include <string.h>

#include "access.h"

namespace {

_tag_cgi_position PositionOf(const std::string &method)
{
    if (method == "GET" || method == "HEAD")
        return CGI_POSITION_GET;
    if (method == "POST")
        return CGI_POSITION_POST;
    return CGI_POSITION_NONE;
}

const char *EnvOrEmpty(const char *name)
{
    const char *value = getenv(name);
    return value ? value : "";
}

}  // namespace

WebMan::WebMan()
    : state_(new State{webcgi::ReadCgiRequest(), EnvOrEmpty("REQUEST_METHOD"),
                       EnvOrEmpty("REMOTE_USER"), false})
{}

WebMan::WebMan(State *state) : state_(state) {}

WebMan::~WebMan()
{
    delete state_;
}

std::unique_ptr<WebMan> WebMan::State::Over(webcgi::CgiRequest request, const char *method,
                                            const char *remote_user)
{
    return std::unique_ptr<WebMan>(new WebMan(new State{std::move(request), method ? method : "",
                                                        remote_user ? remote_user : "", false}));
}

bool WebMan::IsAuthorized(const char *user, int level, _tag_cgi_position position)
{
    State &s = *state_;
    if (s.request.status != 0)
        return false;
    bool granted = (PositionOf(s.method) & position) != 0 && !s.remote_user.empty() &&
                   (user == nullptr || s.remote_user == user) &&
                   webcgi::AccessLevelOf(WEBCGI_ACCESS_FILE, s.remote_user) >= level;
    s.forbidden = !granted;
    return granted;
}

const char *WebMan::In(const char *name, const char *fallback)
{
    for (const auto &field : state_->request.fields) {
        if (field.first == name)
            return field.second.c_str();
    }
    return fallback;
}

int WebMan::State::RefusalStatus() const
{
    if (request.status != 0)
        return request.status;
    return forbidden ? 403 : 400;
}

const std::string &WebMan::State::RefusalMessage() const
{
    static const std::string kForbidden = "not authorised for this request";
    static const std::string kNoAction = "missing or unknown action";
    if (request.status != 0)
        return request.problem;
    return forbidden ? kForbidden : kNoAction;
}
