// webcgi_test.cpp - the web layer's parsers: form decoding, the request reader, the access file.
#include <gtest/gtest.h>

#include <string>

#include "access.h"
#include "case_name.h"
#include "form.h"
#include "request.h"

namespace {

using testsupport::CaseName;

// A row pairs encoded bytes with the decoder's verdict and text. When ok is false, out is never
// compared, so failing rows leave it empty.
struct DecodeCase {
    const char *name;
    std::string in;
    bool ok;
    std::string out;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of DecodeCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// Decoding is a single pass. In "%%41" the first percent sign has no two hex digits after it and
// stays, then %41 becomes A, giving "%A". "%2541" gives "%41", which is not decoded again. Broken
// escapes are kept as text, but a decoded NUL or invalid UTF-8 fails the whole input.
TEST_P(Decode, AsBrowsersEncode)
{
    std::string out;
    // ASSERT ends the test on a wrong verdict, so the text below is compared only after a decode
    // that succeeded as expected.
    ASSERT_EQ(webcgi::FormDecode(GetParam().in.data(), GetParam().in.size(), &out), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(out, GetParam().out);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Decode, ::testing::Values(
    DecodeCase{"Empty", "", true, ""},
    DecodeCase{"Plain", "abc", true, "abc"},
    DecodeCase{"PlusIsSpace", "a+b", true, "a b"},
    DecodeCase{"PercentPlusIsPlus", "a%2Bb", true, "a+b"},
    DecodeCase{"UpperHex", "%5B%5D", true, "[]"},
    DecodeCase{"LowerHex", "%5b%5d", true, "[]"},
    DecodeCase{"HighByte", "%C3%A9", true, "\xc3\xa9"},
    DecodeCase{"LonePercentAtEnd", "100%", true, "100%"},
    DecodeCase{"PercentOneDigitAtEnd", "a%4", true, "a%4"},
    DecodeCase{"PercentNonHex", "%zz%4g", true, "%zz%4g"},
    DecodeCase{"PercentPercent", "%%41", true, "%A"},
    DecodeCase{"EncodedPercent", "%2541", true, "%41"},
    DecodeCase{"Nul", "a%00b", false, ""},
    DecodeCase{"RawControlBytesKept", "\x01\x7f", true, "\x01\x7f"},
    DecodeCase{"Utf8Kept", "B%C3%BCro\xe2\x82\xac", true, "B\xc3\xbcro\xe2\x82\xac"},
    DecodeCase{"InvalidByte", "%FF", false, ""},
    DecodeCase{"RawInvalidByte", "a\xff", false, ""},
    DecodeCase{"OverlongNul", "%C0%80", false, ""},
    DecodeCase{"EncodedSurrogate", "%ED%B0%80", false, ""},
    DecodeCase{"TruncatedSequence", "%E2%82", false, ""},
    DecodeCase{"AboveU10FFFF", "%F4%90%80%80", false, ""}),
    CaseName());
// clang-format on

TEST(FormParse, FieldsInOrderWithEmptyAndBareNames)
{
    webcgi::FormFields fields;
    // Seven pieces between the ampersands give six fields: the empty piece in "&&" is dropped,
    // while "=v" stays as a field with an empty name. Only the first equals sign splits, so d gets
    // "x=y", and the second a does not replace the first.
    const std::string text = "a=1&&b=&c&a=2&=v&d=x=y";
    ASSERT_TRUE(webcgi::FormParse(text.data(), text.size(), &fields));
    // The parentheses around the braced list keep the preprocessor from taking its commas as macro
    // argument separators.
    EXPECT_EQ(fields, (webcgi::FormFields{
                          {"a", "1"}, {"b", ""}, {"c", ""}, {"a", "2"}, {"", "v"}, {"d", "x=y"}}));
}

// One bad name fails the whole parse, even though "ok=1" before it is well formed. The fields are
// not looked at after a failure.
TEST(FormParse, NulInNameFails)
{
    webcgi::FormFields fields;
    const std::string text = "ok=1&b%00=2";
    EXPECT_FALSE(webcgi::FormParse(text.data(), text.size(), &fields));
}

// Status 0 means the request was accepted. The field count covers query and body together, and is
// 0 in the rows that expect a refusal.
struct RequestCase {
    const char *name;
    webcgi::CgiInput input;
    // May be longer or shorter than the declared length: "b=2&c=3" with length 3 yields only b,
    // while "b=2" with length 4 is a 400.
    std::string body;
    int status;
    size_t fields;
};

void PrintTo(const RequestCase &c, std::ostream *os)
{
    *os << c.name;
}

// A null argument stands for a variable the server did not set. The site headers, host and scheme
// are left as CgiInput initialises them; the Site test fills them in afterwards.
webcgi::CgiInput Input(const char *method, const char *query, const char *type, const char *length)
{
    webcgi::CgiInput input;
    input.method = method;
    input.query = query;
    input.content_type = type;
    input.content_length = length;
    // A POST without this exact value is answered 403, as the Site rows show, which would hide the
    // status a POST row is written to check.
    input.client = "fetch";  // as the screens send it
    return input;
}

const char kForm[] = "application/x-www-form-urlencoded";

class Request : public ::testing::TestWithParam<RequestCase> {};

// With query "a=1" and body "b=2", a POST counts 2 fields and a GET only 1. A body of 65536 bytes
// is accepted as one bare name; one byte more is a 413, as is a length with too many digits for an
// integer.
TEST_P(Request, StatusAndFields)
{
    webcgi::CgiRequest request = webcgi::ParseCgiRequest(GetParam().input, GetParam().body);
    EXPECT_EQ(request.status, GetParam().status) << request.problem;
    EXPECT_EQ(request.fields.size(), GetParam().fields);
    // The problem text must be present exactly when the request is refused.
    EXPECT_EQ(request.problem.empty(), GetParam().status == 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Request, ::testing::Values(
    RequestCase{"GetNoQuery", Input("GET", nullptr, nullptr, nullptr), "", 0, 0},
    RequestCase{"GetIgnoresBody", Input("GET", "a=1", kForm, "3"), "b=2", 0, 1},
    RequestCase{"PostForm", Input("POST", "a=1", kForm, "3"), "b=2", 0, 2},
    RequestCase{"PostTakesOnlyContentLength", Input("POST", "", kForm, "3"), "b=2&c=3", 0, 1},
    RequestCase{"PostFormWithCharset", Input("POST", "", "Application/X-WWW-Form-Urlencoded; "
                                             "charset=UTF-8", "3"), "b=2", 0, 1},
    RequestCase{"PostOtherTypeIgnored", Input("POST", "", "application/json", "7"), "{\"a\":1}", 0, 0},
    RequestCase{"PostSimilarTypeIgnored", Input("POST", "", "application/x-www-form-urlencodedx",
                                                "3"), "b=2", 0, 0},
    RequestCase{"PostNoLength", Input("POST", "", kForm, nullptr), "b=2", 400, 0},
    RequestCase{"PostSignedLength", Input("POST", "", kForm, "+3"), "b=2", 400, 0},
    RequestCase{"PostShort", Input("POST", "", kForm, "4"), "b=2", 400, 0},
    RequestCase{"PostAtBound", Input("POST", "", kForm, "65536"), std::string(65536, 'x'), 0, 1},
    RequestCase{"PostAboveBound", Input("POST", "", kForm, "65537"), std::string(65537, 'x'), 413, 0},
    RequestCase{"PostHugeLength", Input("POST", "", kForm, "99999999999999999999999"), "", 413, 0},
    RequestCase{"NulInQuery", Input("GET", "a=%00", nullptr, nullptr), "", 400, 0},
    RequestCase{"NulInBody", Input("POST", "", kForm, "5"), "a=%00", 400, 0}),
    CaseName());
// clang-format on

// Whether a request may be another site's page's: the client header first, then the browser's
// word, then Origin against the request's scheme and Host.
struct SiteCase {
    const char *name;
    // Null means the header is absent, an empty string that it was sent empty. The two differ:
    // absent falls through to the Origin check, empty counts as cross-site.
    const char *sec_fetch_site;
    const char *origin;
    const char *host;
    bool cross_site;
    // Only the exact text "fetch" passes; null, empty and "Fetch" are all cross-site. The defaults
    // let rows that vary neither client nor scheme end at cross_site.
    const char *client = "fetch";  // X-Requested-With
    const char *scheme = nullptr;  // the request's: null is http
};

void PrintTo(const SiteCase &c, std::ostream *os)
{
    *os << c.name;
}

class Site : public ::testing::TestWithParam<SiteCase> {};

TEST_P(Site, CrossSiteRequestsAreRefusedUnread)
{
    // Query and body are both well formed and the length fits "b=2", so a 403 can only come from
    // the site check.
    webcgi::CgiInput input = Input("POST", "action=apply", kForm, "3");
    input.sec_fetch_site = GetParam().sec_fetch_site;
    input.origin = GetParam().origin;
    input.host = GetParam().host;
    // Replaces the value Input() has set, with null in the rows that leave the header out.
    input.client = GetParam().client;
    input.scheme = GetParam().scheme;
    EXPECT_EQ(webcgi::IsCrossSite(input), GetParam().cross_site);
    webcgi::CgiRequest request = webcgi::ParseCgiRequest(input, "b=2");
    EXPECT_EQ(request.status, GetParam().cross_site ? 403 : 0);
    // An accepted request has action and b; a refused one must have neither, although both could
    // be parsed.
    EXPECT_EQ(request.fields.size(), GetParam().cross_site ? 0u : 2u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Site, ::testing::Values(
    SiteCase{"NeitherHeaderAsCurlSends", nullptr, nullptr, "127.0.0.1:8080", false},
    SiteCase{"WithoutTheClientHeader", nullptr, nullptr, "127.0.0.1:8080", true, nullptr},
    SiteCase{"SameOriginWithoutTheClientHeader", "same-origin", "http://127.0.0.1:8080", "127.0.0.1:8080", true, nullptr},
    SiteCase{"EmptyClientHeader", nullptr, nullptr, "127.0.0.1:8080", true, ""},
    SiteCase{"ClientHeaderOfAnApp", nullptr, nullptr, "127.0.0.1:8080", true, "com.example.app"},
    SiteCase{"ClientHeaderInAnotherCase", nullptr, nullptr, "127.0.0.1:8080", true, "Fetch"},
    SiteCase{"EmptyFetchSiteIsNotNone", "", nullptr, "127.0.0.1:8080", true},
    SiteCase{"EmptyOriginIsNotNone", nullptr, "", "127.0.0.1:8080", true},
    SiteCase{"HttpsOriginOfAPlainHttpRequest", nullptr, "https://appliance", "appliance", true},
    SiteCase{"HttpOriginOfAnHttpsRequest", nullptr, "http://appliance", "appliance", true, "fetch", "https"},
    SiteCase{"HttpsOriginOfAnHttpsRequest", nullptr, "https://appliance", "appliance", false, "fetch", "https"},
    SiteCase{"SchemeInOtherCase", nullptr, "HTTP://appliance", "appliance", false},
    SiteCase{"SameOrigin", "same-origin", "http://127.0.0.1:8080", "127.0.0.1:8080", false},
    SiteCase{"TypedIntoTheAddressBar", "none", nullptr, "127.0.0.1:8080", false},
    SiteCase{"CrossSite", "cross-site", nullptr, "127.0.0.1:8080", true},
    SiteCase{"SameSiteIsNotSameOrigin", "same-site", nullptr, "127.0.0.1:8080", true},
    SiteCase{"FetchSiteWinsOverAMatchingOrigin", "cross-site", "http://127.0.0.1:8080", "127.0.0.1:8080", true},
    SiteCase{"OriginOfTheSameHost", nullptr, "http://127.0.0.1:8080", "127.0.0.1:8080", false},
    SiteCase{"OriginOfAnotherPort", nullptr, "http://127.0.0.1:8081", "127.0.0.1:8080", true},
    SiteCase{"OriginOfAnotherHost", nullptr, "http://evil.example", "appliance", true},
    SiteCase{"DefaultPortLeftOut", nullptr, "http://appliance", "appliance:80", false},
    SiteCase{"DefaultPortGiven", nullptr, "https://appliance:443", "appliance", false, "fetch", "https"},
    SiteCase{"DefaultPortOfTheOtherScheme", nullptr, "http://appliance:443", "appliance", true, "fetch", "https"},
    SiteCase{"HostInOtherCase", nullptr, "http://appliance", "APPLIANCE", false},
    SiteCase{"NullOrigin", nullptr, "null", "appliance", true},
    SiteCase{"OriginWithoutHost", nullptr, "http://appliance", nullptr, true}),
    CaseName());
// clang-format on

struct AccessCase {
    const char *name;
    // The NulInLine row gives its length, 9, explicitly: built from the bare literal, the string
    // would end at the NUL and read "admin:3", which grants level 3.
    std::string file;
    std::string user;
    // -1 means no level was granted.
    int level;
};

void PrintTo(const AccessCase &c, std::ostream *os)
{
    *os << c.name;
}

class Access : public ::testing::TestWithParam<AccessCase> {};

// The first well-formed line of the user decides: "admin:1" before "admin:3" gives 1, but a
// malformed "admin:" is skipped and the "admin:2" after it counts. Names must match whole and in
// case.
TEST_P(Access, LevelOfUser)
{
    EXPECT_EQ(
        webcgi::AccessLevelIn(GetParam().file.data(), GetParam().file.size(), GetParam().user),
        GetParam().level);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Access, ::testing::Values(
    AccessCase{"Admin", "admin:3\n", "admin", 3},
    AccessCase{"NoFinalNewline", "x:1\nadmin:3", "admin", 3},
    AccessCase{"Unknown", "admin:3\n", "bob", -1},
    AccessCase{"EmptyUser", "admin:3\n", "", -1},
    AccessCase{"PrefixOfName", "admin:3\n", "adm", -1},
    AccessCase{"NameIsPrefix", "adm:3\n", "admin", -1},
    AccessCase{"CaseCounts", "Admin:3\n", "admin", -1},
    AccessCase{"Comment", "#admin:3\n", "admin", -1},
    AccessCase{"FirstLineWins", "admin:1\nadmin:3\n", "admin", 1},
    AccessCase{"MalformedLevel", "admin:3x\n", "admin", -1},
    AccessCase{"MalformedSkippedNextCounts", "admin:\nadmin:2\n", "admin", 2},
    AccessCase{"SpaceAroundIsMalformed", "admin : 3\n", "admin", -1},
    AccessCase{"CarriageReturnIsMalformed", "admin:3\r\n", "admin", -1},
    AccessCase{"TooManyDigits", "admin:0003\n", "admin", -1},
    AccessCase{"NulInLine", std::string("admin:3\0\n", 9), "admin", -1},
    AccessCase{"Empty", "", "admin", -1}),
    CaseName());
// clang-format on

TEST(AccessFile, MissingFileGrantsNothing)
{
    // A file that cannot be found gives the same -1 as an unknown user, so callers cannot tell the
    // two apart by the level.
    EXPECT_EQ(webcgi::AccessLevelOf("/nonexistent/access", "admin"), -1);
}

}  // namespace
