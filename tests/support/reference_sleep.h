// reference_sleep.h - how late a plain sleep of a limit wakes on this machine, now: the
// reference that a test of a time bound is held to, so that its verdict does not depend on the
// machine's load. Header-only.
#pragma once

#include <poll.h>
#include <time.h>

#include <thread>

namespace testsupport {

inline double MonotonicSeconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A thread, started at construction, that sleeps in poll() for the limit given, as the code
// under test waits; Seconds() waits for it and says how long the sleep took. Started beside the
// call under test, it meets the same load.
class ReferenceSleep {
public:
    explicit ReferenceSleep(int milliseconds)
        : start_(MonotonicSeconds()), sleeper_([this, milliseconds] {
              poll(nullptr, 0, milliseconds);
              end_ = MonotonicSeconds();
          })
    {}
    ~ReferenceSleep()
    {
        if (sleeper_.joinable())
            sleeper_.join();
    }
    ReferenceSleep(const ReferenceSleep &) = delete;
    ReferenceSleep &operator=(const ReferenceSleep &) = delete;

    double Seconds()
    {
        if (sleeper_.joinable())
            sleeper_.join();
        return end_ - start_;
    }

private:
    double start_, end_ = 0;
    std::thread sleeper_;
};

}  // namespace testsupport
