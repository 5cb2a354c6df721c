// request.h - reading one CGI/1.1 request's parameters (RFC 3875).
// Private to the web layer: not installed, not exported.
#pragma once

#include <string>

#include "form.h"

namespace webcgi {

// Bodies above this many bytes are refused unread.
constexpr size_t kMaxBody = 64 * 1024;

// The request header that every request must carry, with the one value the appliance's own
// screens send with each call, as scripts and tools must too. A page of another site cannot make
// a browser send it: a header outside the few a form, a link or a no-cors fetch may carry needs
// a CORS preflight first, which this web server never grants. This holds where fetch metadata
// is not sent at all, as on a plain-http name of a home network. One value, not any: a browser
// inside an app (Android's WebView) has been known to add the header with the app's name to
// every request a page makes.
#define WEBCGI_CLIENT_HEADER "X-Requested-With"
#define WEBCGI_CLIENT_VALUE "fetch"

struct CgiRequest {
    FormFields fields;    // query string fields first, then body fields, in order
    int status = 0;       // 0 for a sound request, else the HTTP status that refuses it
    std::string problem;  // why it was refused, for the answer's message
};

// The request parts as the CGI environment gives them; null for an absent variable.
struct CgiInput {
    const char *method = nullptr;          // REQUEST_METHOD
    const char *query = nullptr;           // QUERY_STRING
    const char *content_type = nullptr;    // CONTENT_TYPE
    const char *content_length = nullptr;  // CONTENT_LENGTH
    const char *sec_fetch_site =
        nullptr;                   // HTTP_SEC_FETCH_SITE: a browser's own word on the origin
    const char *origin = nullptr;  // HTTP_ORIGIN
    const char *host = nullptr;    // HTTP_HOST
    const char *client = nullptr;  // HTTP_X_REQUESTED_WITH: the header WEBCGI_CLIENT_HEADER
    const char *scheme = nullptr;  // REQUEST_SCHEME ("https" also when HTTPS is "on"); null: http
};

// Why the request may be one that a page of another site made, or null when it is not:
// - it lacks WEBCGI_CLIENT_HEADER, or carries another value than WEBCGI_CLIENT_VALUE (an empty
//   one, another letter case);
// - Sec-Fetch-Site is there and is neither "same-origin" nor "none" (empty included);
// - without Sec-Fetch-Site, an Origin is there whose scheme, host or port differs from the
//   request's own: its scheme, and Host, where either may leave out the scheme's default port
//   ("null", an empty value and anything that is no origin differ).
// Every method counts, since a GET can change state too. A web server that drops empty header
// values before the CGI sees them (lighttpd does) makes an empty Origin look like none: the
// client header is what holds there.
const char *CrossSiteReason(const CgiInput &input);
inline bool IsCrossSite(const CgiInput &input)
{
    return CrossSiteReason(input) != nullptr;
}

// Whether the body of such a request is a urlencoded form that must be read.
bool HasFormBody(const CgiInput &input);

// Parses CONTENT_LENGTH: decimal digits only. Returns false for anything else.
bool ParseContentLength(const char *text, size_t *length);

// Builds the request from input and body, the bytes that standard input held (at most
// CONTENT_LENGTH of them are taken). Refuses with 403 a cross-site request, unread; with 413 a body above kMaxBody, with 400 a bad or
// missing CONTENT_LENGTH, a body shorter than CONTENT_LENGTH, or a name or value that decodes to
// a NUL byte or to bytes that are not UTF-8.
CgiRequest ParseCgiRequest(const CgiInput &input, const std::string &body);

// Reads the running program's request: environment, then standard input when HasFormBody.
CgiRequest ReadCgiRequest();

}  // namespace webcgi
