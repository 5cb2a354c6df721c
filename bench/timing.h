// timing.h - the clock and the statistics every benchmark here uses.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <vector>

// Monotonic seconds.
inline double Now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds per call of fn over n calls; fn returns 0 for success, and a failure ends the run.
template <class Fn>
double PerCall(Fn fn, int n)
{
    double start = Now();
    for (int i = 0; i < n; i++) {
        if (fn() != 0) {
            fprintf(stderr, "benchmark: a measured call failed\n");
            exit(1);
        }
    }
    return (Now() - start) / n;
}

// Prints one target, with the figure it applies to and whether the figure is within it. Every
// such line starts with "target:", so that ./run bench can sum them up. Returns the verdict.
inline bool Target(const char *what, double figure, double limit)
{
    bool within = figure <= limit;
    printf("target: %-58s %7.3f <= %4.2f  %s\n", what, figure, limit, within ? "within" : "over");
    return within;
}

// Prints a figure for information: measured against a reference, with no target, so that it
// does not count towards the verdict.
inline void Info(const char *what, double figure)
{
    printf("info:   %-58s %7.3f\n", what, figure);
}
