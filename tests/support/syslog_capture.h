// syslog_capture.h - receives, for real, what the code under test sends to syslog.
//
// Binds an AF_UNIX datagram socket at /dev/log, where glibc's syslog() delivers each message as
// one datagram. Only usable inside tests/harness/isolate, which gives every test a /dev of its
// own; outside it the constructor fails the test instead of touching the host's log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_site.h"

namespace testsupport {

struct LogLine {
    int priority;      // facility | level, as in "<11>"
    std::string text;  // the message after "ident: "
};

class SyslogCapture {
public:
    SyslogCapture();
    ~SyslogCapture();
    SyslogCapture(const SyslogCapture &) = delete;
    SyslogCapture &operator=(const SyslogCapture &) = delete;

    // Every message received since the last call, in order of arrival. Messages sent before
    // the call returned by a process that has already returned are all there.
    std::vector<LogLine> Take();
    // The texts of Take(), checking that each was logged at LOG_USER|LOG_ERR.
    std::vector<std::string> TakeErrors();

private:
    int fd_ = -1;
};

// Whether line is "FILE:LINE message" with file and message exactly as given and LINE a
// positive number.
::testing::AssertionResult IsSourceLog(const std::string &line, const std::string &file,
                                       const std::string &message);

// Whether line is what the control channel logs when the daemon hangs up before it reads the
// frame: the write fails or the read does, depending on who is quicker.
::testing::AssertionResult IsHangUpLog(const std::string &line);

// Takes the capture's errors and expects exactly messages, in order, each logged from file.
void ExpectLogs(SyslogCapture &log, const std::string &file,
                const std::vector<std::string> &messages, CallSite where = HERE);

// What an endpoint logs for a failure of the control channel: the channel's own messages
// (ctrl.cpp) in order, then the endpoint's message, from the endpoint's source, last.
void ExpectChannelThenEndpointLogs(SyslogCapture &log, const std::vector<std::string> &channel,
                                   const std::string &endpoint_source, const std::string &message,
                                   CallSite where = HERE);

}  // namespace testsupport
