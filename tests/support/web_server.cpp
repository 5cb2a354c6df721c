// web_server.cpp - the lighttpd of the end-to-end tests.
#include "web_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cgi.h"
#include "lighttpd_conf.h"

namespace testsupport {
namespace {

// Builds a web root, runs lighttpd on it and sends it requests through curl. The constructor first
// lays down what the server needs, namely program links, passwords, access file and configuration,
// then starts it and polls the port, so that Request() can follow at once. Root and port are
// fixed, and symlink() replaces nothing, so the root must not yet hold links of the same names.
const char kRoot[] = "/tmp/web";

std::string InRoot(const std::string &name)
{
    return std::string(kRoot) + "/" + name;
}

// Waits until something accepts connections on 127.0.0.1:port; the bound, 60 seconds, only ends
// a hang.
bool WaitForTcp(int port)
{
    for (int tries = 0; tries < 1200; tries++) {
        // Each try takes a new socket, because the state of one whose connect() failed is
        // unspecified.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in addr;
        memset(&addr, 0, sizeof addr);
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool up = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        close(fd);
        if (up)
            return true;
        usleep(50000);
    }
    return false;
}

}  // namespace

WebServer::WebServer(const std::vector<std::string> &programs)
{
    EXPECT_EQ(system(("mkdir -p " + InRoot("www") + " " + InRoot("cgi-bin")).c_str()), 0);
    for (const std::string &program : programs) {
        // Keeps the part after the last slash; without a slash, npos + 1 is 0 and the whole name
        // stays.
        std::string link = InRoot("cgi-bin/" + program.substr(program.rfind('/') + 1));
        EXPECT_EQ(symlink(program.c_str(), link.c_str()), 0) << link;
    }
    WriteFile(InRoot("passwords"), "alice:alice-pw\nolga:olga-pw\nmallory:mallory-pw\n");
    WriteAccessFile("alice:3\nolga:1\n");
    std::string conf = LighttpdConf(LIGHTTPD_CONF_TEMPLATE, kRoot);
    WriteFile(InRoot("lighttpd.conf"), conf);
    // -D keeps lighttpd in the foreground, so that the process Daemon holds is the server itself.
    // The empty prefix skips the wait for a ready line; WaitForTcp() does that work.
    server_ = std::make_unique<Daemon>(
        std::vector<std::string>{"/usr/sbin/lighttpd", "-D", "-f", InRoot("lighttpd.conf")}, "");
    EXPECT_TRUE(WaitForTcp(8080)) << ReadFile(InRoot("lighttpd-error.log"));
}

WebServer::~WebServer() = default;

HttpAnswer WebServer::Request(const std::vector<std::string> &curl_args, const std::string &path)
{
    RunSpec job;
    job.argv = {"/usr/bin/curl", "-s", "-i", "--max-time", "30", "-H", "X-Requested-With: fetch"};
    job.argv.insert(job.argv.end(), curl_args.begin(), curl_args.end());
    job.argv.push_back("http://127.0.0.1:8080/cgi-bin/" + path);
    job.env = InheritedEnv();
    RunResult run = Run(job);
    HttpAnswer answer;
    size_t blank = run.out.find("\r\n\r\n");
    // Output that is no complete HTTP/1.1 header leaves the answer at status 0.
    if (run.out.rfind("HTTP/1.1 ", 0) != 0 || blank == std::string::npos)
        return answer;
    // Skips the 9 characters of "HTTP/1.1 ", so "HTTP/1.1 403 Forbidden" gives 403.
    answer.status = atoi(run.out.c_str() + 9);
    // The + 2 keeps the line end of the last header; the body starts after all four characters.
    answer.head = run.out.substr(0, blank + 2);
    answer.body = run.out.substr(blank + 4);
    return answer;
}

}  // namespace testsupport
