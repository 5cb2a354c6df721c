// form.h - decoding of application/x-www-form-urlencoded text, as browsers encode it.
// Private to the web layer: not installed, not exported.
//
// String-plus-length entry points, so tests and fuzzers need no CGI environment.
#pragma once

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

namespace webcgi {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Decodes one name or value: '+' is a space, "%XX" (two hex digits, either case) the byte XX; a
// '%' not followed by two hex digits is kept as it stands. Returns false, leaving *out
// unspecified, when the decoded text would hold a NUL byte or is not valid UTF-8 (RFC 3629):
// nothing the layer hands out can make a reply that is not UTF-8.
bool FormDecode(const char *text, size_t len, std::string *out);

// Appends the fields of text ("name=value" pairs separated by '&') to *fields in order. A pair
// without '=' is a name with an empty value; empty pairs are skipped. Returns false when a name
// or value decodes to a NUL byte or to bytes that are not UTF-8; *fields then holds the pairs
// before it.
bool FormParse(const char *text, size_t len, FormFields *fields);

}  // namespace webcgi
