// descriptor_probe.h - what the descriptors that the equalizer lookup turns into streams look
// like at that moment: the test binary defines fdopen itself, and while the calling thread has
// armed the probe, each call records whether its descriptor is closed on exec.
#pragma once

#include <vector>

namespace descprobe {

struct Stream {
    int fd;
    bool close_on_exec;
};

void Arm();
std::vector<Stream> Disarm();

}  // namespace descprobe
