// file_faults.h - fault injection at the file calls the equalizer lookup makes, the way
// socket_faults.h does it for the socket calls.
//
// The test binary defines open, fstat, fgets and fclose itself (with the fortified __fgets_chk,
// and fdopen through descriptor_probe.cpp), so that every such call of the lookup (linked
// statically into the binary) and of the libraries it calls goes through them first. While the
// calling thread has armed a fault, the call it names fails once, for the one file it names
// alone: its open, the fstat or fdopen of the descriptor that open gave, the at-th fgets or the
// fclose of the stream made of it. Other files, such as the settings file the lookup reads
// through libtunecfg, and other threads are never touched.
#pragma once

#include <stdio.h>

#include <string>

namespace filefault {

enum class Call { Open, Fstat, Fdopen, Fgets, Fclose };

struct Fault {
    std::string path;  // the file whose call fails
    Call call;
    int at = 0;  // for Fgets: which read of a line fails (0 the first), as a read error does:
                 // a read of the file's descriptor fails, and the stream's error flag is set
};

void Arm(const Fault &fault);
void Disarm();

// For descriptor_probe.cpp's fdopen: whether this fdopen of fd is the one to fail, and the
// stream it made of fd when it did not.
bool FdopenFails(int fd);
void Opened(int fd, FILE *stream);

}  // namespace filefault
