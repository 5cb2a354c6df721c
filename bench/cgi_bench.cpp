// cgi_bench.cpp - both endpoints, each beside a program that loads the same shared objects and
// makes the same calls of the platform's services with the same inputs (bench/ref_same_calls.cpp),
// run one by one with it (A B A B) over the same files: their ratio is what our own code costs,
// the emulated platform's cost cancelling out. Beside them, for information: a static C program
// that prints a fixed reply (the limit of any CGI), a dynamically linked C++ program that builds
// the same reply with jsoncpp (the floor of our dependencies), a program for each endpoint that
// loads its shared objects and does nothing else, and the stand-ins' own figures.
//
//   cgi_bench LIGHTTPD_CONF_TEMPLATE WEB_DIR BENCH_DIR
//
// Runs inside tests/harness/isolate --net, with the audio daemon stand-in (beside the template)
// on its socket for apply. Measures, in alternating rounds, the whole-process time of direct
// runs, then each program's own peak memory (run through BENCH_DIR/peak), then latency and
// requests per second through lighttpd. Every target applies to the ratio of the process times,
// ours over the same-calls program's; the other figures are for information.
#include <arpa/inet.h>
#include <ctype.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lighttpd_conf.h"
#include "timing.h"
#include "unix_address.h"

extern char **environ;

namespace {

struct Program {
    std::string label;  // what the row measures
    std::string name;   // the program's file name, also its name under /cgi-bin/
    std::string path;
    std::string query;
    std::string store;    // the stored selection during its runs, empty for none
    int shares = 1;       // shares in the share file during its runs
    int runs = 100;       // runs a round, requests a round through lighttpd; 0: its peak alone
    std::string partner;  // the row whose runs alternate with this one's (same files), if any
    std::vector<double> run_seconds;
    long peak_kib = 0;
    std::vector<double> http_seconds;
    double requests_per_second = 0;
};

const char kStore[] = "/var/packages/Sonavell/etc/multi_airplay.json";

void WriteText(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
}

// A share file of n shares after a [global] section, about 55 bytes a share (10,000 shares are
// about 550 KB).
std::string ShareFile(int n)
{
    std::string text = "[global]\n  workgroup = SONAVELL\n  server string = Sonavell\n";
    for (int i = 0; i < n; i++) {
        std::string name = "Share" + std::to_string(i);
        text += "[" + name + "]\n  path = /share/" + name + "\n  read only = no\n";
    }
    return text;
}

// Puts the program's stored selection (or none) and share file in place before a batch of its
// runs.
void PrepareStore(const Program &program)
{
    if (program.store.empty())
        unlink(kStore);
    else
        WriteText(kStore, program.store);
    WriteText("/etc/samba/smb.conf", ShareFile(program.shares));
}

// The environment of a direct run: the request, and where the loader finds the libraries.
struct CgiEnv {
    explicit CgiEnv(const Program &program)
        : query("QUERY_STRING=" + program.query),
          library_path(std::string("LD_LIBRARY_PATH=") +
                       (getenv("LD_LIBRARY_PATH") ? getenv("LD_LIBRARY_PATH") : ""))
    {
        env = {const_cast<char *>("REQUEST_METHOD=GET"),
               &query[0],
               const_cast<char *>("REMOTE_USER=admin"),
               const_cast<char *>("HTTP_X_REQUESTED_WITH=fetch"),
               const_cast<char *>("GATEWAY_INTERFACE=CGI/1.1"),
               &library_path[0],
               nullptr};
    }
    std::string query, library_path;
    std::vector<char *> env;
};

// One direct CGI run with its output to /dev/null; returns seconds and updates the peak.
double RunOnce(Program &program)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>(program.path.c_str()), nullptr};
    CgiEnv env(program);
    double start = Now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.env.data()) != 0) {
        perror(argv[0]);
        exit(1);
    }
    int status;
    waitpid(pid, &status, 0);
    double took = Now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
        fprintf(stderr, "cgi_bench: %s did not run its action\n", program.label.c_str());
        exit(1);
    }
    return took;
}

// The program's own peak memory over a few runs, each started by the small static program peak
// (bench/peak.c), so that none is charged this benchmark's memory.
void MeasurePeak(Program &program, const std::string &peak)
{
    for (int run = 0; run < 5; run++) {
        int report[2];
        if (pipe(report) != 0)
            exit(1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The read end first: it may be descriptor 3 itself.
        posix_spawn_file_actions_addclose(&actions, report[0]);
        posix_spawn_file_actions_adddup2(&actions, report[1], 3);
        char *argv[] = {const_cast<char *>(peak.c_str()), const_cast<char *>("3"),
                        const_cast<char *>(program.path.c_str()), nullptr};
        CgiEnv env(program);
        pid_t pid;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.env.data()) != 0) {
            perror(argv[0]);
            exit(1);
        }
        close(report[1]);
        char line[64] = {0};
        ssize_t got = read(report[0], line, sizeof line - 1);
        close(report[0]);
        waitpid(pid, nullptr, 0);
        posix_spawn_file_actions_destroy(&actions);
        long kib = 0;
        int status = -1;
        if (got <= 0 || sscanf(line, "%ld %d", &kib, &status) != 2 || status != 1) {
            fprintf(stderr, "cgi_bench: %s did not run its action under peak\n",
                    program.label.c_str());
            exit(1);
        }
        program.peak_kib = std::max(program.peak_kib, kib);
    }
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
    std::string request = "GET /cgi-bin/" + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Authorization: Basic YWRtaW46YWRtaW4tcHc=\r\nX-Requested-With: fetch\r\n"
                          "Connection: close\r\n\r\n";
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

pid_t StartServer(const std::string &template_path, std::vector<Program> &programs)
{
    if (system("mkdir -p /tmp/web/www /tmp/web/cgi-bin /etc/webcgi") != 0)
        exit(1);
    for (Program &p : programs) {
        std::string link = "/tmp/web/cgi-bin/" + p.name;
        if (access(link.c_str(), F_OK) != 0 && symlink(p.path.c_str(), link.c_str()) != 0)
            exit(1);
    }
    WriteText("/tmp/web/passwords", "admin:admin-pw\n");
    std::string conf = testsupport::LighttpdConf(template_path, "/tmp/web");
    WriteText("/tmp/web/lighttpd.conf", conf);
    char *argv[] = {const_cast<char *>("/usr/sbin/lighttpd"), const_cast<char *>("-D"),
                    const_cast<char *>("-f"), const_cast<char *>("/tmp/web/lighttpd.conf"),
                    nullptr};
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        exit(1);
    for (int i = 0; i < 200 && !HttpGet(programs[0].name + "?" + programs[0].query); i++)
        usleep(20000);
    return pid;
}

// A selection of n device names, as the store keeps it.
std::string Selection(int n)
{
    std::string text = "[";
    for (int i = 0; i < n; i++)
        text += (i ? ",\"" : "\"") + std::string("Speaker in room ") + std::to_string(i) + "\"";
    return text + "]\n";
}

struct Comparison {
    std::string ours;
    std::string reference;
    double limit;  // the target on the ratio of process times; 0: for information
};

// The row of label, of a list of programs or of a list that is not to change.
template <class Programs>
auto &Find(Programs &programs, const std::string &label)
{
    for (auto &p : programs) {
        if (p.label == label)
            return p;
    }
    fprintf(stderr, "cgi_bench: no row %s\n", label.c_str());
    exit(1);
}

// The share files of the lookup rows; the smallest is the base of the cost per share.
const int kShareCounts[] = {10, 1000, 10000, 100000};
const int kShares16MiB = 288125;  // 16 MiB less two bytes: the most a lookup reads

// The stand-ins' own figures, for information: what their share reader costs a share (the
// same-calls program's time from the smallest file to the largest) beside a scan of the same
// bytes, and the peak memory of a lookup beside the scan's.
void StandInFigures(const std::vector<Program> &programs)
{
    auto seconds = [&](const std::string &label) {
        return Median(Find(programs, label).run_seconds);
    };
    const int base = kShareCounts[0], largest = kShareCounts[3];
    auto per_share = [&](const char *kind) {
        return (seconds(kind + std::to_string(largest)) - seconds(kind + std::to_string(base))) /
               (largest - base);
    };
    printf("the emulated platform's own figures (for information, no target):\n");
    printf("  share reader        cost per share %8.3f us (%d shares to %d)\n",
           per_share("same calls lookup ") * 1e6, base, largest);
    printf("  a scan of the bytes cost per share %8.3f us\n", per_share("ref scans ") * 1e6);
    for (const char *size : {"100000", "16 MiB"}) {
        const Program &ours = Find(programs, std::string("share lookup ") + size);
        const Program &scan = Find(programs, std::string("ref scans ") + size);
        double bytes = static_cast<double>(ShareFile(ours.shares).size());
        printf("  share lookup %-7s file %8.0f KiB, peak %8ld KiB, the scan's %8ld KiB\n", size,
               bytes / 1024, ours.peak_kib, scan.peak_kib);
    }
}

// "checked" of n device names, as the screens send it, percent-encoded for a query string.
std::string CheckedQuery(int n)
{
    std::string json = "[";
    for (int i = 0; i < n; i++)
        json += (i ? ",\"" : "\"") + std::string("Speaker in room ") + std::to_string(i) + "\"";
    json += "]";
    std::string query = "action=apply&checked=";
    for (unsigned char c : json) {
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", c);
        query += isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return query;
}

// The audio daemon stand-in on its socket, for apply's notification; its PID. Waits until it
// accepts a connection (at most 10 s, a bound against a daemon that never starts).
pid_t StartDaemon(const std::string &audiod)
{
    char *argv[] = {const_cast<char *>(audiod.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
        perror(argv[0]);
        exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    for (double start = Now(); Now() - start < 10; usleep(10000)) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr = testsupport::UnixAddress("/tmp/qivoaudiod.sock");
        bool up = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        close(fd);
        if (up)
            return pid;
    }
    fprintf(stderr, "cgi_bench: the audio daemon stand-in did not start\n");
    exit(1);
}

// What is measured: each program a row, each endpoint beside its same-calls program, and the
// ratios reported and held to their targets.
struct Plan {
    std::vector<Program> programs;
    std::vector<Comparison> comparisons;
};

Plan Rows(const std::string &web, const std::string &bench)
{
    const std::string load = "action=load";
    // The share looked up is the file's last: the whole file is read either way.
    auto share = [](int n) {
        return "action=get_share_name&path=/share/Share" + std::to_string(n - 1) + "/Music";
    };
    auto program = [](const std::string &label, const std::string &path, const std::string &query) {
        Program p;
        p.label = label;
        p.name = path.substr(path.rfind('/') + 1);
        p.path = path;
        p.query = query;
        return p;
    };
    // A row over a share file of n shares; the largest files are run fewer times.
    auto over_shares = [](Program p, int n) {
        p.shares = n;
        p.runs = n >= 100000 ? 10 : p.runs;
        return p;
    };
    const std::string airplay = web + "/airplay_select_cgi",
                      airplay_ref = bench + "/ref_calls_airplay";
    Plan plan;
    std::vector<Program> &programs = plan.programs;
    programs = {
        program("ref_loads_airplay", bench + "/ref_loads_airplay", load),
        program("ref_loads_share", bench + "/ref_loads_share", load),
        program("ref_jsoncpp", bench + "/ref_jsoncpp", load),
        program("ref_static", bench + "/ref_static", load),
    };
    std::vector<Comparison> &comparisons = plan.comparisons;
    // Each endpoint's row runs one by one with the same-calls program's over the same files.
    auto pair = [&](Program ours, Program reference, double limit) {
        ours.partner = reference.label;
        comparisons.push_back({ours.label, reference.label, limit});
        programs.push_back(ours);
        programs.push_back(reference);
    };
    for (int names : {0, 16, 256}) {
        std::string count = std::to_string(names);
        Program ours = program("airplay load " + count, airplay, load);
        Program reference = program("same calls load " + count, airplay_ref, load);
        ours.store = reference.store = names > 0 ? Selection(names) : "";
        pair(ours, reference, 1.05);
    }
    pair(program("airplay apply 16", airplay, CheckedQuery(16)),
         program("same calls apply 16", airplay_ref, CheckedQuery(16)), 1.10);
    for (int n : kShareCounts) {
        std::string count = std::to_string(n);
        pair(over_shares(program("share lookup " + count, web + "/share_lookup_cgi", share(n)), n),
             over_shares(
                 program("same calls lookup " + count, bench + "/ref_calls_share", share(n)), n),
             1.05);
    }
    for (int n : {kShareCounts[0], kShareCounts[3]})
        programs.push_back(over_shares(
            program("ref scans " + std::to_string(n), bench + "/ref_scans_share", load), n));
    // A share file of 16 MiB, the most a lookup reads: its peak memory alone.
    for (Program p :
         {program("share lookup 16 MiB", web + "/share_lookup_cgi", share(kShares16MiB)),
          program("ref scans 16 MiB", bench + "/ref_scans_share", load)}) {
        p.shares = kShares16MiB;
        p.runs = 0;
        programs.push_back(p);
    }
    for (const Comparison &c :
         std::vector<Comparison>{{"airplay load 0", "ref_jsoncpp", 0},
                                 {"same calls load 0", "ref_loads_airplay", 0},
                                 {"share lookup 10", "ref_loads_share", 0},
                                 {"ref_loads_airplay", "ref_jsoncpp", 0},
                                 {"ref_jsoncpp", "ref_static", 0}})
        comparisons.push_back(c);
    return plan;
}

// The programs that are timed (not only measured for their peak).
std::vector<Program *> Timed(std::vector<Program> &programs)
{
    std::vector<Program *> timed;
    for (Program &p : programs) {
        if (p.runs > 0)
            timed.push_back(&p);
    }
    return timed;
}

// Each timed program run as a process, rounds times, beside its partner.
void TimeProcesses(std::vector<Program> &programs, int rounds)
{
    std::vector<Program *> timed = Timed(programs);
    for (Program *p : timed) {
        PrepareStore(*p);
        RunOnce(*p);  // warm the page cache
    }
    auto is_partner = [&](const Program &p) {
        for (const Program *q : timed) {
            if (q->partner == p.label)
                return true;
        }
        return false;
    };
    for (int r = 0; r < rounds; r++) {
        for (Program *p : timed) {
            if (is_partner(*p))
                continue;  // run beside its partner
            Program *partner = p->partner.empty() ? nullptr : &Find(programs, p->partner);
            PrepareStore(*p);
            double total = 0, partner_total = 0;
            for (int i = 0; i < p->runs; i++) {
                total += RunOnce(*p);
                if (partner != nullptr)
                    partner_total += RunOnce(*partner);
            }
            p->run_seconds.push_back(total / p->runs);
            if (partner != nullptr)
                partner->run_seconds.push_back(partner_total / p->runs);
        }
    }
}

// Each timed program through lighttpd: one client, rounds times, then four at once. False when a
// request failed.
bool TimeHttp(std::vector<Program> &programs, const char *conf_template, int rounds)
{
    std::vector<Program *> timed = Timed(programs);
    pid_t server = StartServer(conf_template, programs);
    const int clients = 4;
    for (int r = 0; r < rounds; r++) {
        for (Program *p : timed) {
            PrepareStore(*p);
            std::string path = p->name + "?" + p->query;
            double start = Now();
            for (int i = 0; i < p->runs; i++) {
                if (!HttpGet(path)) {
                    fprintf(stderr, "cgi_bench: request to %s failed\n", p->label.c_str());
                    kill(server, SIGTERM);
                    waitpid(server, nullptr, 0);
                    return false;
                }
            }
            p->http_seconds.push_back((Now() - start) / p->runs);
        }
    }
    for (Program *p : timed) {
        PrepareStore(*p);
        std::string path = p->name + "?" + p->query;
        double start = Now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; c++)
            threads.emplace_back([&] {
                for (int i = 0; i < p->runs; i++)
                    HttpGet(path);
            });
        for (std::thread &t : threads)
            t.join();
        p->requests_per_second = clients * p->runs / (Now() - start);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return true;
}

void Report(const Plan &plan, int rounds)
{
    const std::vector<Program> &programs = plan.programs;
    const std::vector<Comparison> &comparisons = plan.comparisons;
    printf("CGI programs (median of %d rounds of 100 runs, 10 over 100,000 shares):\n", rounds);
    printf("  %-20s %12s %10s %16s %10s\n", "program", "process us", "peak KiB", "HTTP latency us",
           "req/s (4)");
    for (const Program &p : programs) {
        if (p.runs > 0)
            printf("  %-20s %12.1f %10ld %16.1f %10.0f\n", p.label.c_str(),
                   Median(p.run_seconds) * 1e6, p.peak_kib, Median(p.http_seconds) * 1e6,
                   p.requests_per_second);
        else
            printf("  %-20s %12s %10ld %16s %10s\n", p.label.c_str(), "-", p.peak_kib, "-", "-");
    }
    printf("  ratios, ours over the reference: %8s %8s %8s\n", "process", "HTTP", "1/req/s");
    for (const Comparison &c : comparisons) {
        const Program &ours = Find(programs, c.ours), &ref = Find(programs, c.reference);
        printf("  %-22s / %-22s %8.3f %8.3f %8.3f\n", c.ours.c_str(), c.reference.c_str(),
               Median(ours.run_seconds) / Median(ref.run_seconds),
               Median(ours.http_seconds) / Median(ref.http_seconds),
               ref.requests_per_second / ours.requests_per_second);
    }
    for (const Comparison &c : comparisons) {
        if (c.limit == 0)
            continue;
        const Program &ours = Find(programs, c.ours), &ref = Find(programs, c.reference);
        std::string what = c.ours + " / " + c.reference + ", process time";
        Target(what.c_str(), Median(ours.run_seconds) / Median(ref.run_seconds), c.limit);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: cgi_bench LIGHTTPD_CONF_TEMPLATE WEB_DIR BENCH_DIR\n");
        return 2;
    }
    if (system("mkdir -p /etc/webcgi /etc/samba && echo admin:3 > /etc/webcgi/access") != 0)
        return 1;
    const std::string web = argv[2], bench = argv[3];
    Plan plan = Rows(web, bench);
    const std::string conf_template = argv[1];
    pid_t daemon = StartDaemon(conf_template.substr(0, conf_template.rfind('/')) + "/audiod");
    const int rounds = 11;
    TimeProcesses(plan.programs, rounds);
    for (Program &p : plan.programs) {
        PrepareStore(p);
        MeasurePeak(p, bench + "/peak");
    }
    bool served = TimeHttp(plan.programs, argv[1], rounds);
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    if (!served)
        return 1;
    Report(plan, rounds);
    StandInFigures(plan.programs);
    return 0;
}
