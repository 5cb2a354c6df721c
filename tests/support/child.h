// child.h - runs the real programs from a test: one-shot runs and background daemons.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
    int exit_status = -1;  // exit code, or -1 when killed by a signal
    int signal = 0;        // the signal that ended it, if any
    std::string out;       // standard output, whole
    std::string err;       // standard error, whole
};

struct RunSpec {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // exactly the child's environment ("NAME=value")
    std::string input;             // written to its standard input, which is then closed
};

// Runs job to its end and returns what it did.
RunResult Run(const RunSpec &job);

// The environment a test passes on: LD_LIBRARY_PATH, PATH and the sanitizers' settings of this
// process, so that the child finds the built libraries the way an installed one would be found.
std::vector<std::string> InheritedEnv();

// A program running in the background for the length of a test, its standard output collected.
class Daemon {
public:
    // Starts argv and waits until it has printed a first line beginning with ready_prefix (with
    // an empty prefix, does not wait).
    Daemon(std::vector<std::string> argv, const std::string &ready_prefix);
    ~Daemon();
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    // Sends SIGTERM, waits for the end and returns its exit status (-1 when signalled).
    int Stop();
    // Lines printed after the ready line; complete after Stop().
    std::vector<std::string> Lines();
    // The process, while it runs.
    pid_t Pid() const { return pid_; }

private:
    void Drain(bool block);
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string buffered_;
};

// Descriptors 3 (or the lowest free one) up to highest taken by /dev/null, without O_CLOEXEC so
// that a program started meanwhile inherits them; the descriptor limit is raised first where it
// is lower. Closes them all when it goes. Taken() is false, with a failure added, when the limit
// cannot be raised that far.
class TakenDescriptors {
public:
    explicit TakenDescriptors(int highest);
    ~TakenDescriptors();
    TakenDescriptors(const TakenDescriptors &) = delete;
    TakenDescriptors &operator=(const TakenDescriptors &) = delete;
    bool Taken() const { return !fds_.empty() && fds_.back() >= highest_; }

private:
    int highest_;
    std::vector<int> fds_;
};

}  // namespace testsupport
