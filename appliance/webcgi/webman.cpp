// webman.cpp - request parameters and authorisation.
#include "webman.h"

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
    : WebMan(webcgi::ReadCgiRequest(), EnvOrEmpty("REQUEST_METHOD"), getenv("REMOTE_USER"))
{}

WebMan::WebMan(webcgi::CgiRequest request, const char *method, const char *remote_user)
    : request_(std::move(request)), method_(method ? method : ""),
      remote_user_(remote_user ? remote_user : "")
{}

bool WebMan::IsAuthorized(const char *user, int level, _tag_cgi_position position)
{
    if (request_.status != 0)
        return false;
    bool granted = (PositionOf(method_) & position) != 0 && !remote_user_.empty() &&
                   (user == nullptr || remote_user_ == user) &&
                   webcgi::AccessLevelOf(WEBCGI_ACCESS_FILE, remote_user_) >= level;
    forbidden_ = !granted;
    return granted;
}

const char *WebMan::In(const char *name, const char *fallback)
{
    for (const auto &field : request_.fields) {
        if (field.first == name)
            return field.second.c_str();
    }
    return fallback;
}

int WebMan::RefusalStatus() const
{
    if (request_.status != 0)
        return request_.status;
    return forbidden_ ? 403 : 400;
}

const std::string &WebMan::RefusalMessage() const
{
    static const std::string kForbidden = "not authorised for this request";
    static const std::string kNoAction = "missing or unknown action";
    if (request_.status != 0)
        return request_.problem;
    return forbidden_ ? kForbidden : kNoAction;
}
