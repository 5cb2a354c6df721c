// child.cpp - spawning the programs under test.
#include "child.h"

#include <sys/resource.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts child processes with posix_spawn and talks to them over pipes. Run handles a program that
// ends by itself: it feeds the input, gathers both outputs until they close, then reaps the child.
// Daemon keeps a longer-lived child: its constructor can wait for a ready line, later output
// gathers in buffered_, and Stop ends the child while leaving that output for Lines.
// TakenDescriptors occupies low descriptor numbers so that a child started meanwhile inherits
// them.
extern char **environ;

namespace testsupport {
namespace {

// The pointers borrow from items, which must outlive the result and stay unchanged. The closing
// null is how posix_spawn finds the end of the list.
std::vector<char *> CStrings(const std::vector<std::string> &items)
{
    std::vector<char *> out;
    for (const std::string &s : items)
        out.push_back(const_cast<char *>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// An exit with status 3 gives 3 and leaves signal_number untouched, so the caller must have set it
// beforehand; death by SIGKILL gives -1 and 9.
void DecodeStatus(int status, int *exit_status, int *signal_number)
{
    if (WIFEXITED(status)) {
        *exit_status = WEXITSTATUS(status);
    } else {
        *exit_status = -1;
        *signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
}

}  // namespace

std::vector<std::string> InheritedEnv()
{
    std::vector<std::string> env;
    // Variables that are unset are left out rather than passed as empty; the rest of the test's
    // environment does not reach programs started with this list.
    for (const char *name : {"PATH", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char *value = getenv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

RunResult Run(const RunSpec &job)
{
    RunResult result;
    int in[2], out[2], err[2];
    // Close-on-exec leaves the child only the copies made by dup2 below. If it also held in[1], it
    // would never see the end of its own input, and children started by other threads could hold
    // these pipes open too.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char *> argv = CStrings(job.argv);
    std::vector<char *> envp = CStrings(job.env);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here: while this process held out[1] or err[1], the reads
    // below would never reach end of file and the loop would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << job.argv[0] << ": " << strerror(rc);
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return result;
    }

    // Feed stdin and collect both outputs together, so no pipe fills up and stalls the child.
    size_t fed = 0;
    if (job.input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    // A child may exit without reading its input; the write then fails with EPIPE instead of
    // killing the test process. The setting is process-wide and is not restored.
    signal(SIGPIPE, SIG_IGN);
    while (out[0] >= 0 || err[0] >= 0 || in[1] >= 0) {
        // Closed ends are -1, which poll skips with revents at 0, so each pipe keeps its slot.
        struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        std::string *sinks[2] = {&result.out, &result.err};
        int *ends[2] = {&out[0], &err[0]};
        for (int i = 0; i < 2; i++) {
            // POLLHUP can arrive with data still in the pipe, so an end is closed only once read
            // returns no more, not on the hang-up itself.
            if (*ends[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[65536];
            ssize_t n = read(*ends[i], buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(*ends[i]);
                *ends[i] = -1;
            }
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in[1], job.input.data() + fed, job.input.size() - fed);
            if (n > 0)
                fed += static_cast<size_t>(n);
            // Closing after the last byte gives the child its end of input; closing on a failed
            // write stops the loop from polling a pipe nobody reads.
            if (n <= 0 || fed == job.input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    DecodeStatus(status, &result.exit_status, &result.signal);
    return result;
}

Daemon::Daemon(std::vector<std::string> argv, const std::string &ready_prefix)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is captured; standard error stays the test's own, and the child gets
    // the whole environment, unlike in Run.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char *> args = CStrings(argv);
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
    if (rc != 0) {
        // Stop signals and waits only for a positive pid_, so a failed start leaves it nothing to
        // do but close the pipe.
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << strerror(rc);
        return;
    }
    if (ready_prefix.empty())
        return;
    // Wait for the ready line; the bound, 60 seconds, only ends a hang.
    for (int waited = 0; waited < 600; waited++) {
        size_t nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            std::string first = buffered_.substr(0, nl);
            // Only the ready line is dropped; anything read along with it stays buffered for
            // Lines.
            buffered_.erase(0, nl + 1);
            if (first.rfind(ready_prefix, 0) != 0)
                ADD_FAILURE() << argv[0] << " said '" << first << "' before being ready";
            return;
        }
        struct pollfd fd = {out_, POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            char buf[4096];
            ssize_t n = read(out_, buf, sizeof buf);
            // End of file means the daemon closed its output, usually by dying, so the failure is
            // reported without waiting out the bound.
            if (n <= 0)
                break;
            buffered_.append(buf, static_cast<size_t>(n));
        }
    }
    ADD_FAILURE() << argv[0] << " did not get ready";
}

Daemon::~Daemon()
{
    Stop();
}

// May be called repeatedly: the first call reaps the child and stores its status, later ones
// return the stored value. Output is drained after the child is gone and before the pipe closes,
// so its last lines are kept.
int Daemon::Stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        int sig = 0;
        DecodeStatus(status, &status_, &sig);
        pid_ = -1;
        Drain(true);
    }
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    return status_;
}

void Daemon::Drain(bool block)
{
    while (out_ >= 0) {
        struct pollfd fd = {out_, POLLIN, 0};
        // When blocking, each wait is limited to a second, so a descendant that still holds the
        // pipe open without writing cannot hang Stop.
        if (poll(&fd, 1, block ? 1000 : 0) <= 0)
            return;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0)
            return;
        buffered_.append(buf, static_cast<size_t>(n));
    }
}

// Nothing is consumed, so each call returns the lines from the start again. An unfinished last
// line is left out: "a\nb" gives only "a".
std::vector<std::string> Daemon::Lines()
{
    Drain(false);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = buffered_.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(buffered_.substr(start, nl - start));
    return lines;
}

TakenDescriptors::TakenDescriptors(int highest) : highest_(highest)
{
    struct rlimit limit;
    // The spare 100 leaves room for pipes and files opened while the low numbers are taken: for
    // 1100 the soft limit must be at least 1200. A raised limit is not lowered again by the
    // destructor.
    rlim_t wanted = static_cast<rlim_t>(highest) + 100;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        ADD_FAILURE() << "getrlimit: " << strerror(errno);
        return;
    }
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max < wanted ? limit.rlim_max : wanted;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < wanted) {
            ADD_FAILURE() << "the hard limit on descriptors is too low for this test";
            return;
        }
    }
    // open returns the lowest free number, so once it yields highest or more, every number up to
    // highest is in use. Without O_CLOEXEC, children inherit these descriptors.
    for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY)) {
        fds_.push_back(fd);
        if (fd >= highest)
            break;
    }
}

TakenDescriptors::~TakenDescriptors()
{
    for (int fd : fds_)
        close(fd);
}

}  // namespace testsupport
