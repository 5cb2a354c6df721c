// vkit_double.h - a scripted double of the platform's utility library (vkit.h), built from its
// header alone, for the contract tests: the test binary defines the library's four functions
// itself, so that libtunecfg and the equalizer lookup call these instead of the platform's. Each
// call is recorded with its arguments and answers as the script says, with any result the
// header allows and some it does not (a short value, an odd number), so that the tests hold
// what our code does with each answer, whatever the platform behind it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vkitdouble {

// What a get of one key answers: its result, and the text it leaves in the caller's buffer
// (cut to the buffer's size), or nothing.
struct Get {
    int result;
    std::string text;
    bool writes = true;
};

struct Script {
    std::map<std::string, Get> gets;  // by key; any other key answers 0 and writes nothing
    int set_result = 0;
    int check_result = 1;
    // trim: -1 the result of every call, text untouched; else 0: trims blanks at both ends
    // and returns the new length, as the header says
    int trim_result = 0;
};

// One call as the double saw it; fields that the function has not are left empty or 0.
struct Call {
    std::string function;
    std::string path, key, value, format;
    const void *buffer = nullptr;
    int size = 0, flags = 0, mode = 0;
};

void Use(const Script &script);
std::vector<Call> Calls();  // since the last Use

}  // namespace vkitdouble
