// syslog_capture.cpp - the /dev/log receiver of the isolated tests.
#include "syslog_capture.h"
#include "unix_address.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace testsupport {

SyslogCapture::SyslogCapture()
{
    // Checked before anything is touched, since the unlink below would remove the host's own
    // socket. fd_ stays -1, so the destructor leaves the path alone and Take() returns nothing.
    if (getenv("ISOLATED") == nullptr) {
        ADD_FAILURE() << "syslog capture needs tests/harness/isolate";
        return;
    }
    closelog();  // a connection glibc kept from an earlier capture would go nowhere
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = UnixAddress("/dev/log");
    // bind() refuses a path that exists, even a socket nobody listens on any more. A failure here
    // is ignored because the path is usually free.
    unlink(addr.sun_path);
    // Every user may log, as on the appliance: a case may run a program as another account.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        chmod("/dev/log", 0666) != 0)
        ADD_FAILURE() << "cannot bind /dev/log: " << strerror(errno);
}

SyslogCapture::~SyslogCapture()
{
    if (fd_ >= 0) {
        close(fd_);
        unlink("/dev/log");
    }
    closelog();
}

std::vector<LogLine> SyslogCapture::Take()
{
    std::vector<LogLine> lines;
    char buf[16384];
    for (;;) {
        // Each recv() takes one whole message, cut at the buffer's size if longer. Without
        // MSG_DONTWAIT the loop would hang once the queue is empty; with it, recv() returns -1 and
        // the loop ends.
        ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            break;
        std::string raw(buf, static_cast<size_t>(n));
        // What a message that does not parse keeps: priority -1 and its raw text, so it still
        // shows up in a failure.
        LogLine line{-1, raw};
        // "<PRI>Mmm dd hh:mm:ss ident: text"
        size_t close_angle = raw.find('>');
        // For "<11>Jan  1 00:00:00 prog: x.cpp:5 bad: y", atoi stops at '>' and gives 11. The
        // colons of the time have no space after them, so the first ": " is the one after prog,
        // and the text is "x.cpp:5 bad: y".
        if (raw.size() > 1 && raw[0] == '<' && close_angle != std::string::npos) {
            line.priority = atoi(raw.c_str() + 1);
            size_t colon = raw.find(": ", close_angle);
            if (colon != std::string::npos)
                line.text = raw.substr(colon + 2);
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> SyslogCapture::TakeErrors()
{
    std::vector<std::string> texts;
    for (const LogLine &line : Take()) {
        // A message of another priority fails here but is still returned, not filtered out, so it
        // also counts in the callers' size checks.
        EXPECT_EQ(line.priority, LOG_USER | LOG_ERR) << line.text;
        texts.push_back(line.text);
    }
    return texts;
}

::testing::AssertionResult IsSourceLog(const std::string &line, const std::string &file,
                                       const std::string &message)
{
    std::string prefix = file + ":";
    // Ends up just past the number: for "ctrl.cpp:42 Failed" and file "ctrl.cpp" it goes from 9 to
    // 11, where the space must be, and the message starts at 12.
    size_t digits = prefix.size();
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
        digits++;
    // The prefix is compared first, which also turns away lines too short for the indexing after
    // it. Then a missing number, a leading zero and a missing space are refused.
    if (line.compare(0, prefix.size(), prefix) != 0 || digits == prefix.size() ||
        line[prefix.size()] == '0' || digits >= line.size() || line[digits] != ' ')
        return ::testing::AssertionFailure() << "'" << line << "' is not " << file << ":LINE TEXT";
    // Compares all the rest of the line, so text after the message fails too. digits is inside the
    // line here, so digits + 1 is at most its size, which compare() accepts.
    if (line.compare(digits + 1, std::string::npos, message) != 0)
        return ::testing::AssertionFailure()
               << "'" << line.substr(digits + 1) << "' is not '" << message << "'";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsHangUpLog(const std::string &line)
{
    for (const char *message : {"Failed to send command.", "Failed to read action [Success]",
                                "Failed to read action [Connection reset by peer]"}) {
        if (IsSourceLog(line, "ctrl.cpp", message))
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "'" << line << "' is no hang-up of the daemon";
}

void ExpectLogs(SyslogCapture &log, const std::string &file,
                const std::vector<std::string> &messages, CallSite where)
{
    TRACE_CALL(where);
    std::vector<std::string> got = log.TakeErrors();
    // Stops here on a different count, as the loop indexes both lists by the same i. The messages
    // are already taken from the capture, so a later call sees only newer ones.
    ASSERT_EQ(got.size(), messages.size()) << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_TRUE(IsSourceLog(got[i], file, messages[i]));
}

void ExpectChannelThenEndpointLogs(SyslogCapture &log, const std::vector<std::string> &channel,
                                   const std::string &endpoint_source, const std::string &message,
                                   CallSite where)
{
    TRACE_CALL(where);
    std::vector<std::string> got = log.TakeErrors();
    // Makes got non-empty for back() and long enough for the loop: with two channel messages it
    // must hold three, the endpoint's at index 2.
    ASSERT_EQ(got.size(), channel.size() + 1) << ::testing::PrintToString(got);
    for (size_t i = 0; i < channel.size(); i++)
        EXPECT_TRUE(IsSourceLog(got[i], "ctrl.cpp", channel[i]));
    EXPECT_TRUE(IsSourceLog(got.back(), endpoint_source, message));
}

}  // namespace testsupport
