// foreign_listener.h - the daemon's socket path taken first by an account of the machine, as any
// user may in the shared /tmp: a process of that account listens on /tmp/qivoaudiod.sock (mode
// 0777, open to every caller) and answers every frame it gets as the daemon would ("OK"), so that
// a client that talks to it is heard and believed.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <string>

#include "other_account.h"

namespace testsupport {

class ForeignListener {
public:
    // Listens as account on /tmp/qivoaudiod.sock once constructed (the path must be free), and
    // answers each whole frame with answer.
    explicit ForeignListener(const Account &account, const std::string &answer = "OK");
    ~ForeignListener();
    ForeignListener(const ForeignListener &) = delete;
    ForeignListener &operator=(const ForeignListener &) = delete;

    // False, with a failure added, when it could not listen.
    bool Listening() const { return listening_; }
    // Stops it, having taken every connection that came, and returns the bytes they brought.
    size_t Heard();
    // The connections it took; complete after Heard().
    int Connections() const { return connections_; }

private:
    pid_t pid_ = -1;
    int stop_ = -1;    // closed to stop it
    int report_ = -1;  // what it heard
    bool listening_ = false;
    int connections_ = 0;
    size_t heard_ = 0;
};

}  // namespace testsupport
