// cgi_bench.cpp - airplay_select_cgi "load" beside two reference CGI programs: a static C
// program that prints a fixed reply (the limit of any CGI) and a dynamically linked C++ program
// that builds the same reply with jsoncpp (the floor of our dependencies).
//
//   cgi_bench LIGHTTPD_CONF_TEMPLATE AIRPLAY_CGI REF_STATIC REF_JSONCPP
//
// Runs inside tests/harness/isolate --net. Measures, in alternating rounds, the whole-process
// time and peak memory of direct runs, then latency and requests per second through lighttpd.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "timing.h"

extern char **environ;

namespace {

struct Program {
    std::string name;
    std::string path;
    std::vector<double> run_seconds;
    long peak_kib = 0;
    std::vector<double> http_seconds;
    double requests_per_second = 0;
};

// The environment of a direct run: the request, and where the loader finds libtunecfg.
std::vector<char *> &CgiEnv()
{
    static std::string library_path = std::string("LD_LIBRARY_PATH=") +
                                      (getenv("LD_LIBRARY_PATH") ? getenv("LD_LIBRARY_PATH") : "");
    static std::vector<char *> env = {
        const_cast<char *>("REQUEST_METHOD=GET"), const_cast<char *>("QUERY_STRING=action=load"),
        const_cast<char *>("REMOTE_USER=admin"), const_cast<char *>("GATEWAY_INTERFACE=CGI/1.1"),
        &library_path[0], nullptr};
    return env;
}

// One direct CGI run with its output to /dev/null; returns seconds and updates the peak.
double RunOnce(Program &program)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>(program.path.c_str()), nullptr};
    double start = Now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, CgiEnv().data()) != 0) {
        perror(argv[0]);
        exit(1);
    }
    int status;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    double took = Now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
        fprintf(stderr, "cgi_bench: %s did not run its action\n", program.name.c_str());
        exit(1);
    }
    program.peak_kib = std::max(program.peak_kib, static_cast<long>(usage.ru_maxrss));
    return took;
}

// One request on a fresh connection, read to the end; false on any failure.
bool HttpGet(const std::string &path)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(8080);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // "admin:admin-pw"
    std::string request = "GET /cgi-bin/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Authorization: Basic YWRtaW46YWRtaW4tcHc=\r\nConnection: close\r\n\r\n";
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
              write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
    std::string answer;
    char buf[4096];
    ssize_t n;
    while (ok && (n = read(fd, buf, sizeof buf)) > 0)
        answer.append(buf, static_cast<size_t>(n));
    close(fd);
    return ok && answer.rfind("HTTP/1.1 200 ", 0) == 0;
}

void WriteText(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
}

std::string ReadText(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

pid_t StartServer(const std::string &template_path, std::vector<Program> &programs)
{
    if (system("mkdir -p /tmp/web/www /tmp/web/cgi-bin /etc/webcgi") != 0)
        exit(1);
    for (Program &p : programs) {
        std::string link = "/tmp/web/cgi-bin/" + p.name;
        if (symlink(p.path.c_str(), link.c_str()) != 0)
            exit(1);
    }
    WriteText("/tmp/web/passwords", "admin:admin-pw\n");
    std::string conf = ReadText(template_path);
    conf = Replace(Replace(Replace(conf, "@ROOT@", "/tmp/web"), "@PORT@", "8080"),
                   "@AUTH_BACKEND@", "plain");
    WriteText("/tmp/web/lighttpd.conf", conf);
    char *argv[] = {const_cast<char *>("/usr/sbin/lighttpd"), const_cast<char *>("-D"),
                    const_cast<char *>("-f"), const_cast<char *>("/tmp/web/lighttpd.conf"), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        exit(1);
    for (int i = 0; i < 200 && !HttpGet(programs[0].name + "?action=load"); i++)
        usleep(20000);
    return pid;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: cgi_bench LIGHTTPD_CONF_TEMPLATE AIRPLAY_CGI REF_STATIC REF_JSONCPP\n");
        return 2;
    }
    if (system("mkdir -p /etc/webcgi && echo admin:3 > /etc/webcgi/access") != 0)
        return 1;
    std::vector<Program> programs = {{"airplay_select_cgi", argv[2], {}, 0, {}, 0},
                                     {"ref_static", argv[3], {}, 0, {}, 0},
                                     {"ref_jsoncpp", argv[4], {}, 0, {}, 0}};

    const int rounds = 11, runs = 200;
    for (Program &p : programs)
        RunOnce(p);  // warm the page cache
    for (int r = 0; r < rounds; r++) {
        for (Program &p : programs) {
            double total = 0;
            for (int i = 0; i < runs; i++)
                total += RunOnce(p);
            p.run_seconds.push_back(total / runs);
        }
    }

    pid_t server = StartServer(argv[1], programs);
    const int requests = 200, clients = 4;
    for (int r = 0; r < rounds; r++) {
        for (Program &p : programs) {
            std::string path = p.name + "?action=load";
            double start = Now();
            for (int i = 0; i < requests; i++) {
                if (!HttpGet(path)) {
                    fprintf(stderr, "cgi_bench: request to %s failed\n", p.name.c_str());
                    return 1;
                }
            }
            p.http_seconds.push_back((Now() - start) / requests);
        }
    }
    for (Program &p : programs) {
        std::string path = p.name + "?action=load";
        double start = Now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; c++)
            threads.emplace_back([&] {
                for (int i = 0; i < requests; i++)
                    HttpGet(path);
            });
        for (std::thread &t : threads)
            t.join();
        p.requests_per_second = clients * requests / (Now() - start);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);

    const Program &ours = programs[0], &c = programs[1], &floor = programs[2];
    printf("CGI \"load\" (median of %d rounds):\n", rounds);
    printf("  %-20s %12s %10s %14s %10s\n", "program", "process us", "peak KiB", "HTTP latency us",
           "req/s (4)");
    for (const Program &p : programs)
        printf("  %-20s %12.1f %10ld %14.1f %10.0f\n", p.name.c_str(), Median(p.run_seconds) * 1e6,
               p.peak_kib, Median(p.http_seconds) * 1e6, p.requests_per_second);
    printf("  ratio to ref_jsoncpp: process %.3f, HTTP latency %.3f, req/s %.3f (target <= 1.15)\n",
           Median(ours.run_seconds) / Median(floor.run_seconds),
           Median(ours.http_seconds) / Median(floor.http_seconds),
           floor.requests_per_second / ours.requests_per_second);
    printf("  ratio to ref_static:  process %.3f, HTTP latency %.3f, req/s %.3f\n",
           Median(ours.run_seconds) / Median(c.run_seconds),
           Median(ours.http_seconds) / Median(c.http_seconds),
           c.requests_per_second / ours.requests_per_second);
    printf("  ref_jsoncpp / ref_static: process %.3f\n",
           Median(floor.run_seconds) / Median(c.run_seconds));
    return 0;
}
