// descriptor_probe.cpp - the interposed fdopen (see descriptor_probe.h), which also fails as
// file_faults.h says.
#include "descriptor_probe.h"

#include "file_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>

namespace descprobe {
namespace {

// Between Arm and Disarm, fdopen notes each descriptor's close-on-exec flag in a per-thread list,
// before filefault may refuse the call or the C library's fdopen makes the stream.
thread_local bool t_armed = false;
thread_local std::vector<Stream> t_seen;

}  // namespace

void Arm()
{
    t_seen.clear();
    t_armed = true;
}

std::vector<Stream> Disarm()
{
    t_armed = false;
    return t_seen;
}

}  // namespace descprobe

extern "C" FILE *fdopen(int fd, const char *mode)
{
    static auto real = reinterpret_cast<FILE *(*)(int, const char *)>(dlsym(RTLD_NEXT, "fdopen"));
    if (descprobe::t_armed) {
        int flags = fcntl(fd, F_GETFD);
        // A failed F_GETFD gives -1, whose set bits would pass the mask, so the sign is tested
        // first.
        descprobe::t_seen.push_back({fd, flags >= 0 && (flags & FD_CLOEXEC) != 0});
    }
    if (filefault::FdopenFails(fd))
        return nullptr;
    FILE *stream = real(fd, mode);
    filefault::Opened(fd, stream);
    return stream;
}
