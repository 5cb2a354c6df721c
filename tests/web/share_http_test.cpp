// share_http_test.cpp - share_lookup_cgi behind lighttpd: a signed-in lookup, and one of a user
// without the right.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "cgi.h"
#include "syslog_capture.h"
#include "web_server.h"

namespace {

using namespace testsupport;

// Runs the lookup end to end against a Samba configuration with one share: a path inside it gets
// the complete JSON reply, a user without the right gets 403, and neither request may log an
// error.
TEST(ShareHttp, GetShareNameThroughTheServer)
{
    // Declared before the server, so it is destroyed after it.
    SyslogCapture log;
    ASSERT_EQ(system("mkdir -p /etc/samba"), 0);
    WriteFile("/etc/samba/smb.conf", "[Multimedia]\npath = /share/Multimedia\n");
    WebServer server({SHARE_CGI});
    HttpAnswer answer =
        server.Request({"-u", "alice:alice-pw"},
                       "share_lookup_cgi?action=get_share_name&path=/share/Multimedia/a");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{\"path\":\"/share/Multimedia/a\",\"share_name\":\"Multimedia\","
                           "\"share_path\":\"/share/Multimedia\",\"success\":true}\n");
    // /share lies outside the configured share, but the refusal comes first.
    EXPECT_EQ(
        server.Request({"-u", "olga:olga-pw"}, "share_lookup_cgi?action=get_share_name&path=/share")
            .status,
        403);
    EXPECT_TRUE(log.TakeErrors().empty());
}

}  // namespace
