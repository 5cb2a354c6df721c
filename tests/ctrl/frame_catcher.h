// frame_catcher.h - a daemon inside the test that keeps the exact bytes a command sent.
#pragma once

#include <string>
#include <thread>

namespace testsupport {

// Listens on /tmp/qivoaudiod.sock, accepts one connection, reads the whole 8196-byte frame and
// answers one byte.
class FrameCatcher {
public:
    FrameCatcher();
    ~FrameCatcher();
    // The bytes received, after the exchange is over.
    std::string Frame();

private:
    int listener_ = -1;
    std::string frame_;
    std::thread thread_;
};

}  // namespace testsupport
