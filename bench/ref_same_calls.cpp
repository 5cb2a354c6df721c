// ref_same_calls.cpp - what the endpoints cost that is not ours: a program that loads the same
// shared objects as an endpoint (it is linked as each is, ref_calls_airplay and
// ref_calls_share) and makes the same calls of the platform's services with the same inputs,
// in the plainest way, then prints the same reply. Its action is the request's, as an
// endpoint's: load (the stored selection), apply (store "checked", then the one frame of the
// notification to the audio daemon, read as the daemon answers it) and get_share_name. An
// endpoint's time over this program's is then the cost of our own code alone: the stand-ins'
// cost, the same in both, cancels out.
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <json/value.h>

#include "action_handler.h"
#if SAME_CALLS_AIRPLAY
#include "airplay_store.h"
#else
#include "sharedb.h"
#endif

namespace {

const char kContentType[] = "text/plain; charset=\"UTF-8\"";

#if SAME_CALLS_AIRPLAY
// The notification's frame (opcode 16, no argument) to the daemon and its reply: 0 when it
// answered.
int Notify()
{
    struct {
        int32_t opcode;
        char payload[8192];
    } frame = {16, {0}};
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, "/tmp/qivoaudiod.sock");
    char reply[64];
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
              write(fd, &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame) &&
              read(fd, reply, sizeof reply) > 0;
    close(fd);
    return ok ? 0 : -1;
}
#endif

class SameCalls : public ActionHandler {
public:
    bool Process() override
    {
        if (!Web().IsAuthorized(nullptr, 3, CGI_POSITION_ANY))
            return false;
        const char *action = Web().In("action", "");
        Json::Value reply;
#if SAME_CALLS_AIRPLAY
        if (strcmp(action, "load") == 0) {
            Json::Value selection;
            SetSuccess(reply, QIVOAudioMultiAirPlayLoad(selection) == 0);
            reply["selectedAirPlay"] = selection;
        } else if (strcmp(action, "apply") == 0) {
            SetSuccess(reply,
                       QIVOAudioMultiAirPlaySet(Web().In("checked", "")) == 0 && Notify() == 0);
        }
#else
        if (strcmp(action, "get_share_name") == 0) {
            const char *path = Web().In("path", "");
            QIVOShareInfo *share = nullptr;
            bool found = QIVOShareGetByAttrStr(path, QIVO_SHARE_ATTR_PATH, &share) == 0;
            if (found) {
                reply["path"] = path;
                reply["share_name"] = share->name;
                reply["share_path"] = share->path;
            }
            SetSuccess(reply, found);
            QIVOShareFree(share);
        }
#endif
        else {
            return false;
        }
        PrintResponse(reply, kContentType);
        return true;
    }
};

}  // namespace

int main()
{
    SameCalls calls;
    return calls.Process() ? 1 : 0;
}
