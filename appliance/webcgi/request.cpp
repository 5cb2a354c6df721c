// request.cpp - the CGI request reader.
#include "request.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>

namespace webcgi {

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
    return next == '\0' || next == ';' || next == ' ' || next == '\t';
}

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

CgiRequest ParseCgiRequest(const CgiInput &input, const std::string &body)
{
    CgiRequest request;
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
        request.status = 413;
        request.problem = "the form body is larger than 65536 bytes";
    } else if (body.size() < length) {
        request.status = 400;
        request.problem = "the form body is shorter than its CONTENT_LENGTH";
    } else if (!FormParse(body.data(), length, &request.fields)) {
        request.status = 400;
        request.problem = "a request parameter holds a NUL byte or is not UTF-8";
    }
    return request;
}

CgiRequest ReadCgiRequest()
{
    CgiInput input;
    input.method = getenv("REQUEST_METHOD");
    input.query = getenv("QUERY_STRING");
    input.content_type = getenv("CONTENT_TYPE");
    input.content_length = getenv("CONTENT_LENGTH");

    std::string body;
    size_t length = 0;
    if (HasFormBody(input) && ParseContentLength(input.content_length, &length) &&
        length <= kMaxBody) {
        body.resize(length);
        size_t got = 0;
        while (got < length) {
            ssize_t n = read(0, &body[got], length - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        body.resize(got);
    }
    return ParseCgiRequest(input, body);
}

}  // namespace webcgi
