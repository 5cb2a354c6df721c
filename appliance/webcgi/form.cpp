// form.cpp - urlencoded form decoding.
#include "form.h"

#include <string.h>

#include "hex.h"
#include "utf8.h"

namespace webcgi {
namespace {

// The first c in [from, to), or to.
const char *Find(const char *from, const char *to, char c)
{
    const void *at = memchr(from, c, static_cast<size_t>(to - from));
    return at ? static_cast<const char *>(at) : to;
}

}  // namespace

// Each byte is decoded once and never looked at again: "%2B" gives a literal '+', not a space, and
// "%2541" gives "%41".
bool FormDecode(const char *text, size_t len, std::string *out)
{
    out->clear();
    out->reserve(len);
    for (size_t i = 0; i < len; i++) {
        char c = text[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 2 < len) {
            // i + 2 < len guarantees both digits exist. "%4A" gives 4 * 16 + 10 = 74, the letter
            // J, and i then skips the two digits.
            int high = appliance::HexDigit(text[i + 1]), low = appliance::HexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                c = static_cast<char>(high * 16 + low);
                i += 2;
            }
        }
        // Testing after decoding catches a raw NUL and "%00" alike.
        if (c == '\0')
            return false;
        out->push_back(c);
    }
    // UTF-8 is checked on the whole result, since one character may be spread over several
    // escapes, as in "%C3%A9".
    return appliance::IsUtf8(out->data(), out->size());
}

// Pairs are split before decoding, so an escaped '&' or '=' stays part of its name or value. Only
// the first '=' separates: "a=b=c" is name "a" with value "b=c". Repeated names are all kept.
bool FormParse(const char *text, size_t len, FormFields *fields)
{
    const char *end = text + len;
    for (const char *pair = text; pair < end;) {
        const char *pair_end = Find(pair, end, '&');
        if (pair_end > pair) {
            const char *eq = Find(pair, pair_end, '=');
            std::string name, value;
            if (!FormDecode(pair, static_cast<size_t>(eq - pair), &name))
                return false;
            if (eq < pair_end &&
                !FormDecode(eq + 1, static_cast<size_t>(pair_end - eq - 1), &value))
                return false;
            fields->emplace_back(std::move(name), std::move(value));
        }
        pair = pair_end + 1;
    }
    return true;
}

}  // namespace webcgi
