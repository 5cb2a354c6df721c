// request.cpp - the CGI request reader.
#include "request.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>

namespace webcgi {

// The method must be exactly "POST", in capitals. Any other request is treated as having no form
// body, so its body is neither read nor parsed.
bool HasFormBody(const CgiInput &input)
{
    if (input.method == nullptr || strcmp(input.method, "POST") != 0 ||
        input.content_type == nullptr)
        return false;
    // The media type, case-insensitive, with any parameters (e.g. "; charset=UTF-8") after it.
    static const char kForm[] = "application/x-www-form-urlencoded";
    const size_t n = sizeof kForm - 1;
    if (strncasecmp(input.content_type, kForm, n) != 0)
        return false;
    char next = input.content_type[n];
    // The prefix matched in full, so index n is at worst the terminator. This test turns down
    // longer type names that merely begin with the form type.
    return next == '\0' || next == ';' || next == ' ' || next == '\t';
}

// Accepts decimal digits only: a sign, a blank or an empty text fails, and *length is then left
// unwritten. A number that is too large still succeeds, as kMaxBody + 1, so the caller can tell it
// from a malformed one and answer 413 instead of 400.
bool ParseContentLength(const char *text, size_t *length)
{
    if (text == nullptr || *text == '\0')
        return false;
    size_t value = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return false;
        // Anything above the bound is refused as a whole, so the count stops there.
        value = std::min(value * 10 + static_cast<size_t>(*p - '0'), kMaxBody + 1);
    }
    *length = value;
    return true;
}

namespace {

// Whether origin (SCHEME://AUTHORITY) names the request's own scheme, host and port.
bool IsOwnOrigin(const char *origin, const char *scheme_in, const char *host_in)
{
    const char *separator = strstr(origin, "://");
    if (separator == nullptr || host_in == nullptr)
        return false;  // "null", an empty value, or nothing an origin is made of
    const std::string scheme(origin, static_cast<size_t>(separator - origin));
    const std::string authority(separator + 3);
    // A server that passes no scheme is taken to speak plain http.
    const std::string own_scheme = scheme_in ? scheme_in : "http";
    const std::string host = host_in;
    if (strcasecmp(scheme.c_str(), own_scheme.c_str()) != 0)
        return false;
    if (authority.empty() || authority.find('/') != std::string::npos)
        return false;
    // Host names ignore letter case, so the authority is compared that way, port included.
    if (strcasecmp(authority.c_str(), host.c_str()) == 0)
        return true;
    const char *port = strcasecmp(scheme.c_str(), "https") == 0  ? ":443"
                       : strcasecmp(scheme.c_str(), "http") == 0 ? ":80"
                                                                 : nullptr;
    if (port == nullptr)
        return false;
    return strcasecmp((authority + port).c_str(), host.c_str()) == 0 ||
           strcasecmp(authority.c_str(), (host + port).c_str()) == 0;
}

}  // namespace

// Returns null when the request may go on, otherwise the text for the 403 answer. The client
// header is required first, whatever else was sent. After that Sec-Fetch-Site, when present,
// decides alone and Origin is not consulted; "same-site" is refused too. Origin counts only when
// Sec-Fetch-Site is absent, and a request with neither passes on the client header.
const char *CrossSiteReason(const CgiInput &input)
{
    if (input.client == nullptr)
        return "a request without the " WEBCGI_CLIENT_HEADER " header is refused";
    if (strcmp(input.client, WEBCGI_CLIENT_VALUE) != 0)
        return "a request whose " WEBCGI_CLIENT_HEADER " header is not \"" WEBCGI_CLIENT_VALUE
               "\" is refused";
    if (input.sec_fetch_site != nullptr)
        return strcmp(input.sec_fetch_site, "same-origin") == 0 ||
                       strcmp(input.sec_fetch_site, "none") == 0
                   ? nullptr
                   : "a request of another site's page is refused";
    if (input.origin != nullptr && !IsOwnOrigin(input.origin, input.scheme, input.host))
        return "a request of another site's page is refused";
    return nullptr;
}

// Works only on its arguments, so it runs without a CGI environment. The cross-site check comes
// first, so a refused request has none of its parameters decoded. Query fields precede body fields
// in the same list. A failure partway leaves the fields gathered so far, so status has to be
// looked at before they are used.
CgiRequest ParseCgiRequest(const CgiInput &input, const std::string &body)
{
    CgiRequest request;
    if (const char *reason = CrossSiteReason(input)) {
        request.status = 403;
        request.problem = reason;
        return request;
    }
    const char *query = input.query ? input.query : "";
    if (!FormParse(query, strlen(query), &request.fields)) {
        request.status = 400;
        request.problem = "a request parameter holds a NUL byte or is not UTF-8";
        return request;
    }
    if (!HasFormBody(input))
        return request;
    size_t length = 0;
    if (!ParseContentLength(input.content_length, &length)) {
        request.status = 400;
        request.problem = "the form body has no valid CONTENT_LENGTH";
    } else if (length > kMaxBody) {
        // This must be tested before the body's size: ReadCgiRequest reads nothing for an
        // oversized length, and the empty body would otherwise be reported as too short, with 400.
        request.status = 413;
        request.problem = "the form body is larger than " + std::to_string(kMaxBody) + " bytes";
    } else if (body.size() < length) {
        request.status = 400;
        request.problem = "the form body is shorter than its CONTENT_LENGTH";
    } else if (!FormParse(body.data(), length, &request.fields)) {
        // Only the announced length is parsed; bytes of body beyond it are ignored.
        request.status = 400;
        request.problem = "a request parameter holds a NUL byte or is not UTF-8";
    }
    return request;
}

// Collects the environment and body, and leaves every verdict to ParseCgiRequest. The getenv
// pointers are borrowed, so the environment must not change before that call returns.
CgiRequest ReadCgiRequest()
{
    CgiInput input;
    input.method = getenv("REQUEST_METHOD");
    input.query = getenv("QUERY_STRING");
    input.content_type = getenv("CONTENT_TYPE");
    input.content_length = getenv("CONTENT_LENGTH");
    input.sec_fetch_site = getenv("HTTP_SEC_FETCH_SITE");
    input.origin = getenv("HTTP_ORIGIN");
    input.host = getenv("HTTP_HOST");
    input.client = getenv("HTTP_X_REQUESTED_WITH");
    const char *https = getenv("HTTPS");
    input.scheme = https && strcasecmp(https, "on") == 0 ? "https" : getenv("REQUEST_SCHEME");

    std::string body;
    size_t length = 0;
    // The body is read only if it will be used, and the length is bounded before memory is set
    // aside for it. When a condition fails, body stays empty and ParseCgiRequest finds the same
    // cause again and reports it.
    if (!IsCrossSite(input) && HasFormBody(input) &&
        ParseContentLength(input.content_length, &length) && length <= kMaxBody) {
        body.resize(length);
        size_t got = 0;
        while (got < length) {
            // read may return fewer bytes than asked for, so the loop continues at got. An
            // interrupted call is repeated; end of input or another error stops it.
            ssize_t n = read(0, &body[got], length - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // Cutting body to what arrived lets ParseCgiRequest notice a short one; otherwise the zero
        // bytes from the first resize would pass as content.
        body.resize(got);
    }
    return ParseCgiRequest(input, body);
}

}  // namespace webcgi
