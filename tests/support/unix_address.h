// unix_address.h - the address of a Unix-domain socket at a path, as the tests and benchmarks
// bind and connect theirs. Header-only.
#pragma once

#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace testsupport {

// The address of the socket at path (shorter than sun_path), zeroed in full, for bind and
// connect with sizeof the whole structure.
inline sockaddr_un UnixAddress(const char *path)
{
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    return addr;
}

}  // namespace testsupport
