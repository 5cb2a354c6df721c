// web_server.cpp - the lighttpd of the end-to-end tests.
#include "web_server.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "cgi.h"

namespace testsupport {
namespace {

const char kRoot[] = "/tmp/web";

std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

WebServer::WebServer(const std::vector<std::string> &programs)
{
    EXPECT_EQ(system("mkdir -p /tmp/web/www /tmp/web/cgi-bin"), 0);
    for (const std::string &program : programs) {
        std::string link =
            std::string(kRoot) + "/cgi-bin/" + program.substr(program.rfind('/') + 1);
        EXPECT_EQ(symlink(program.c_str(), link.c_str()), 0) << link;
    }
    WriteFile("/tmp/web/passwords", "alice:alice-pw\nolga:olga-pw\nmallory:mallory-pw\n");
    WriteAccessFile("alice:3\nolga:1\n");
    std::string conf = ReadFile(LIGHTTPD_CONF_TEMPLATE);
    conf = Replace(Replace(Replace(conf, "@ROOT@", kRoot), "@PORT@", "8080"), "@AUTH_BACKEND@",
                   "plain");
    WriteFile("/tmp/web/lighttpd.conf", conf);
    server_ = std::make_unique<Daemon>(
        std::vector<std::string>{"/usr/sbin/lighttpd", "-D", "-f", "/tmp/web/lighttpd.conf"}, "");
    EXPECT_TRUE(WaitForTcp(8080)) << ReadFile("/tmp/web/lighttpd-error.log");
}

WebServer::~WebServer() = default;

HttpAnswer WebServer::Request(const std::vector<std::string> &curl_args, const std::string &path)
{
    RunSpec job;
    job.argv = {"/usr/bin/curl", "-s", "-i", "--max-time", "30", "-H", "X-Requested-With: curl"};
    job.argv.insert(job.argv.end(), curl_args.begin(), curl_args.end());
    job.argv.push_back("http://127.0.0.1:8080/cgi-bin/" + path);
    job.env = InheritedEnv();
    RunResult run = Run(job);
    HttpAnswer answer;
    size_t blank = run.out.find("\r\n\r\n");
    if (run.out.rfind("HTTP/1.1 ", 0) != 0 || blank == std::string::npos)
        return answer;
    answer.status = atoi(run.out.c_str() + 9);
    answer.head = run.out.substr(0, blank + 2);
    answer.body = run.out.substr(blank + 4);
    return answer;
}

}  // namespace testsupport
