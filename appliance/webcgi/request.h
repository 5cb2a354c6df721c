// request.h - reading one CGI/1.1 request's parameters (RFC 3875).
#pragma once

#include <string>

#include "form.h"

namespace webcgi {

// Bodies above this many bytes are refused unread.
constexpr size_t kMaxBody = 64 * 1024;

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
};

// Whether a browser marked the request as one that another site's page made: Sec-Fetch-Site
// other than "same-origin" or "none" or, without that header, an Origin whose host and port
// differ from Host (the scheme's default port may be left out of either). Requests with neither
// header, as curl and scripts make them, are not. Every method counts, since a GET can change
// state too.
bool IsCrossSite(const CgiInput &input);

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
