// call_site.h - where a shared check was called from, so that its failures name the failing
// case's line and not only the check's own: a check takes a CallSite as its last parameter,
// left to its default (the caller's file and line), and opens a trace with it.
//
//     void ExpectThing(const Thing &thing, CallSite where = HERE)
//     {
//         TRACE_CALL(where);
//         EXPECT_...
//     }
#pragma once

#include <gtest/gtest.h>

namespace testsupport {

struct CallSite {
    const char *file;
    int line;
};

}  // namespace testsupport

// The caller's file and line, as a default argument (a braced list: GCC and clang then take them
// at the call, where a named temporary would take the declaration's).
#define HERE                                                                                       \
    {                                                                                              \
        __builtin_FILE(), __builtin_LINE()                                                         \
    }

// Opens a trace at where for the rest of the enclosing scope.
#define TRACE_CALL(where)                                                                          \
    ::testing::ScopedTrace call_site_trace((where).file, (where).line, "called here")
