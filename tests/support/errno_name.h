// errno_name.h - the name of an errno value, so that a failure says "ECONNRESET", not 104.
// Header-only.
#pragma once

#include <string.h>

#include <string>

namespace testsupport {

// The value's name ("ETIMEDOUT"), "-" for 0, or its number when it has no name.
inline std::string ErrnoName(int error)
{
    if (error == 0)
        return "-";
    const char *name = strerrorname_np(error);
    return name != nullptr ? name : std::to_string(error);
}

}  // namespace testsupport
