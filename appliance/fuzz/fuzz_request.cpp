// fuzz_request.cpp - the web layer's request parsing: query string, body, CONTENT_LENGTH and
// CONTENT_TYPE. Checks that every value WebMan hands out is terminated, owned by the WebMan and
// equal to what a plain reference decoder makes of the same text.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_input.h"
#include "request.h"
#include "webman_state.h"

namespace {

// The byte that the two hexadecimal digits at in[at] stand for, or -1 where there are not two:
// read by the C library, apart from the layer's own digit table.
int HexPair(const std::string &in, size_t at)
{
    if (at + 1 >= in.size() || !isxdigit(static_cast<unsigned char>(in[at])) ||
        !isxdigit(static_cast<unsigned char>(in[at + 1])))
        return -1;
    const char pair[3] = {in[at], in[at + 1], '\0'};
    return static_cast<int>(strtol(pair, nullptr, 16));
}

// The reference: decode byte by byte, nothing clever. false when a NUL would appear.
bool ReferenceDecode(const std::string &in, std::string *out)
{
    out->clear();
    for (size_t i = 0; i < in.size(); i++) {
        char c = in[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && HexPair(in, i + 1) >= 0) {
            c = static_cast<char>(HexPair(in, i + 1));
            i += 2;
        }
        if (c == '\0')
            return false;
        out->push_back(c);
    }
    return true;
}

const char *const kTypes[] = {nullptr,
                              "application/x-www-form-urlencoded",
                              "application/x-www-form-urlencoded; charset=UTF-8",
                              "APPLICATION/X-WWW-FORM-URLENCODED",
                              "text/plain",
                              "application/x-www-form-urlencodedx"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    unsigned char flags = input.Byte();
    std::string query = input.Next();
    std::string length = input.Next();
    std::string body = input.Next();
    if (flags & 0x80)
        length = std::to_string(body.size());  // mostly well-formed lengths, too

    webcgi::CgiInput cgi;
    cgi.method = (flags & 1) ? "POST" : "GET";
    cgi.query = query.c_str();
    cgi.content_type = kTypes[(flags >> 1) % (sizeof kTypes / sizeof kTypes[0])];
    cgi.content_length = (flags & 0x40) ? nullptr : length.c_str();
    cgi.client = "fetch";
    webcgi::CgiRequest request = webcgi::ParseCgiRequest(cgi, body);
    FUZZ_CHECK(request.status == 0 || request.status == 400 || request.status == 413);
    FUZZ_CHECK((request.status == 0) == request.problem.empty());

    // Each field as the reference decodes it, from the raw pairs of the query.
    if (request.status == 0 && !webcgi::HasFormBody(cgi)) {
        webcgi::FormFields expected;
        size_t start = 0;
        while (start <= query.size()) {
            size_t amp = query.find('&', start);
            if (amp == std::string::npos)
                amp = query.size();
            std::string pair = query.substr(start, amp - start);
            if (!pair.empty()) {
                size_t eq = pair.find('=');
                std::string name, value;
                FUZZ_CHECK(ReferenceDecode(pair.substr(0, eq), &name));
                if (eq != std::string::npos)
                    FUZZ_CHECK(ReferenceDecode(pair.substr(eq + 1), &value));
                expected.emplace_back(name, value);
            }
            start = amp + 1;
        }
        FUZZ_CHECK(expected == request.fields);
    }

    webcgi::FormFields fields = request.fields;
    std::unique_ptr<WebMan> owned = WebMan::State::Over(std::move(request), cgi.method, nullptr);
    WebMan &web = *owned;
    for (const auto &field : fields) {
        const std::string *first = nullptr;  // the first occurrence of the name wins
        for (const auto &other : fields) {
            if (other.first == field.first) {
                first = &other.second;
                break;
            }
        }
        FUZZ_CHECK(first != nullptr);  // the field itself, at the latest
        const char *value = web.In(field.first.c_str(), nullptr);
        FUZZ_CHECK(value != nullptr);
        FUZZ_CHECK(value != first->c_str());  // the WebMan's own copy, terminated where it ends
        FUZZ_CHECK(strlen(value) == first->size() &&
                   memcmp(value, first->data(), first->size()) == 0);
        FUZZ_CHECK(web.In(field.first.c_str(), nullptr) == value);  // stable for the request
    }
    FUZZ_CHECK(web.In("\x01no such name", "fallback") != nullptr);
    return 0;
}
