// frame_catcher.cpp - the in-test control daemon.
#include "frame_catcher.h"
#include "unix_address.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

// Binds and listens before starting a thread that serves one connection, so a client can connect
// once the constructor returns; that thread alone fills frame_ until a join hands it over.
FrameCatcher::FrameCatcher()
{
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = UnixAddress("/tmp/qivoaudiod.sock");
    unlink(addr.sun_path);
    if (bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listener_, 4) != 0) {
        ADD_FAILURE() << "cannot listen: " << strerror(errno);
        return;
    }
    thread_ = std::thread([this] {
        int conn = accept(listener_, nullptr, nullptr);
        if (conn < 0)
            return;
        char buf[16384];
        ssize_t n;
        // A stream may deliver the frame in pieces, so reads add up to 8196 bytes; end of file or
        // an error stops sooner.
        while (frame_.size() < 8196 && (n = read(conn, buf, sizeof buf)) > 0)
            frame_.append(buf, static_cast<size_t>(n));
        (void)!write(conn, "!", 1);
        close(conn);
    });
}

FrameCatcher::~FrameCatcher()
{
    if (thread_.joinable()) {
        // Wakes a thread still blocked in accept, which the join would otherwise wait for.
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
    }
    close(listener_);
    unlink("/tmp/qivoaudiod.sock");
}

std::string FrameCatcher::Frame()
{
    if (thread_.joinable())
        thread_.join();
    return frame_;
}

}  // namespace testsupport
