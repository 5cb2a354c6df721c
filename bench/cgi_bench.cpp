// cgi_bench.cpp - both endpoints beside reference CGI programs: a static C program that prints a
// fixed reply (the limit of any CGI), a dynamically linked C++ program that builds the same reply
// with jsoncpp (the floor of our dependencies), and for each endpoint a program that loads exactly
// the shared objects the endpoint loads and does nothing else but print that reply (what the
// platform's libraries cost before the endpoint does any work).
//
//   cgi_bench LIGHTTPD_CONF_TEMPLATE WEB_DIR BENCH_DIR
//
// Runs inside tests/harness/isolate --net. Measures, in alternating rounds, the whole-process
// time of direct runs, then each program's own peak memory (run through BENCH_DIR/peak), then
// latency and requests per second through lighttpd. Every target applies to the ratio of the
// process times, ours over the reference's; the other ratios are for information. The share
// lookup's runs alternate one by one with the scan's over the same file, so that the difference
// of the two is measured free of the machine's drift between batches.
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

#include "lighttpd_conf.h"
#include "timing.h"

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
               const_cast<char *>("HTTP_X_REQUESTED_WITH=bench"),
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
                          "Authorization: Basic YWRtaW46YWRtaW4tcHc=\r\nX-Requested-With: bench\r\n"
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

// A selection of 256 device names, as the store keeps it.
std::string LargestSelection()
{
    std::string text = "[";
    for (int i = 0; i < 256; i++)
        text += (i ? ",\"" : "\"") + std::string("Speaker in room ") + std::to_string(i) + "\"";
    return text + "]\n";
}

struct Comparison {
    const char *ours;
    const char *reference;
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

// The median over the rounds of the lookup's time less the scan's over the file of n shares.
double MedianLead(const std::vector<Program> &programs, int n)
{
    const Program &ours = Find(programs, "share lookup " + std::to_string(n));
    const Program &scan = Find(programs, "ref scans " + std::to_string(n));
    std::vector<double> lead;
    for (size_t r = 0; r < ours.run_seconds.size(); r++)
        lead.push_back(ours.run_seconds[r] - scan.run_seconds[r]);
    return Median(lead);
}

// The targets of the share lookup against the program that loads the same objects and reads the
// same file: its cost per share, its time at 10,000 shares, and its peak memory above the
// reader's per byte of the file. The scan's own cost per share is a few hundredths of a
// microsecond, below the noise of whole runs at a few thousand shares: it is taken where it is
// measurable, from the largest file to the smallest (the scan is linear in the bytes by
// construction). The lookup's is the scan's plus the growth of its lead over the scan, per share
// from the smallest file, the lead measured run beside run.
void ShareTargets(const std::vector<Program> &programs)
{
    auto seconds = [&](const char *kind, int n) {
        return Median(Find(programs, std::string(kind) + std::to_string(n)).run_seconds);
    };
    const int base = kShareCounts[0], largest = kShareCounts[3];
    double scan = (seconds("ref scans ", largest) - seconds("ref scans ", base)) / (largest - base);
    printf("  ref scans          cost per share %8.3f us (%d shares to %d)\n", scan * 1e6, base,
           largest);
    for (int n : kShareCounts) {
        if (n == base)
            continue;
        double ours = scan + (MedianLead(programs, n) - MedianLead(programs, base)) / (n - base);
        printf("  share lookup %-7d cost per share %8.3f us\n", n, ours * 1e6);
        std::string what = "share lookup " + std::to_string(n) + " / ref scans, per share";
        Target(what.c_str(), ours / scan, 3.0);
    }
    Target("share lookup 10000 / ref scans 10000, process time",
           seconds("share lookup ", 10000) / seconds("ref scans ", 10000), 2.0);
    for (const char *size : {"100000", "16 MiB"}) {
        const Program &ours = Find(programs, std::string("share lookup ") + size);
        const Program &scan_row = Find(programs, std::string("ref scans ") + size);
        double bytes = static_cast<double>(ShareFile(ours.shares).size());
        printf("  share lookup %-7s file %8.0f KiB, peak %8ld KiB, the scan's %8ld KiB\n", size,
               bytes / 1024, ours.peak_kib, scan_row.peak_kib);
        std::string what = std::string("share lookup ") + size + ", peak over the scan's per byte";
        Target(what.c_str(), static_cast<double>(ours.peak_kib - scan_row.peak_kib) * 1024 / bytes,
               2.0);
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
    std::vector<Program> programs = {
        program("airplay load", web + "/airplay_select_cgi", load),
        program("ref_loads_airplay", bench + "/ref_loads_airplay", load),
        program("ref_loads_share", bench + "/ref_loads_share", load),
        program("ref_jsoncpp", bench + "/ref_jsoncpp", load),
        program("ref_static", bench + "/ref_static", load),
    };
    Program largest = program("airplay load 256", web + "/airplay_select_cgi", load);
    largest.store = LargestSelection();
    programs.push_back(largest);
    for (int n : kShareCounts) {
        std::string count = std::to_string(n);
        Program lookup =
            over_shares(program("share lookup " + count, web + "/share_lookup_cgi", share(n)), n);
        lookup.partner = "ref scans " + count;
        programs.push_back(lookup);
        programs.push_back(
            over_shares(program("ref scans " + count, bench + "/ref_scans_share", load), n));
    }
    // A share file of 16 MiB, the most a lookup reads: its peak memory alone.
    for (Program p :
         {program("share lookup 16 MiB", web + "/share_lookup_cgi", share(kShares16MiB)),
          program("ref scans 16 MiB", bench + "/ref_scans_share", load)}) {
        p.shares = kShares16MiB;
        p.runs = 0;
        programs.push_back(p);
    }
    const Comparison comparisons[] = {
        {"airplay load", "ref_loads_airplay", 1.10},  {"airplay load", "ref_jsoncpp", 0},
        {"airplay load 256", "ref_jsoncpp", 1.30},    {"airplay load 256", "ref_loads_airplay", 0},
        {"share lookup 10", "ref_loads_share", 1.10}, {"share lookup 10", "ref_jsoncpp", 1.20},
        {"share lookup 1000", "ref_jsoncpp", 0},      {"share lookup 10000", "ref_jsoncpp", 5.00},
        {"ref_loads_airplay", "ref_jsoncpp", 0},      {"ref_jsoncpp", "ref_static", 0},
    };

    const int rounds = 11;
    std::vector<Program *> timed;
    for (Program &p : programs) {
        if (p.runs > 0)
            timed.push_back(&p);
    }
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

    for (Program &p : programs) {
        PrepareStore(p);
        MeasurePeak(p, bench + "/peak");
    }

    pid_t server = StartServer(argv[1], programs);
    const int clients = 4;
    for (int r = 0; r < rounds; r++) {
        for (Program *p : timed) {
            PrepareStore(*p);
            std::string path = p->name + "?" + p->query;
            double start = Now();
            for (int i = 0; i < p->runs; i++) {
                if (!HttpGet(path)) {
                    fprintf(stderr, "cgi_bench: request to %s failed\n", p->label.c_str());
                    return 1;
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
        printf("  %-18s / %-18s %8.3f %8.3f %8.3f\n", c.ours, c.reference,
               Median(ours.run_seconds) / Median(ref.run_seconds),
               Median(ours.http_seconds) / Median(ref.http_seconds),
               ref.requests_per_second / ours.requests_per_second);
    }
    for (const Comparison &c : comparisons) {
        if (c.limit == 0)
            continue;
        const Program &ours = Find(programs, c.ours), &ref = Find(programs, c.reference);
        std::string what = std::string(c.ours) + " / " + c.reference + ", process time";
        Target(what.c_str(), Median(ours.run_seconds) / Median(ref.run_seconds), c.limit);
    }
    ShareTargets(programs);
    return 0;
}
