/* audio_multi_airplay.cpp - airplay_select_cgi: loads and applies the multi-AirPlay selection.
 *
 * Actions, by the request parameter "action":
 *   load   answers {"selectedAirPlay": <the stored selection>} marked as success
 *   apply  stores the parameter "checked" as the new selection, then tells the audio daemon
 * Every failure is logged and answered with the error reply (section "common", key
 * "error_system"). The exit status is 1 when an action ran, whatever its outcome, else 0. */
#include <string.h>

#include <json/value.h>

#include "action_handler.h"
#include "airplay_store.h"
#include "ctrl.h"
#include "errlog.h"

namespace {

const char kContentType[] = "text/plain; charset=\"UTF-8\"";

class MultiAirPlayHandler : public ActionHandler {
public:
    bool Process() override;
};

void ActionLoad(ActionHandler &handler)
{
    Json::Value selection;
    Json::Value reply;
    if (QIVOAudioMultiAirPlayLoad(selection) != 0) {
        ERRLOG("Failed to load multiple AirPlay devices configure");
        handler.SetError(reply, "common", "error_system", __LINE__);
    } else {
        reply["selectedAirPlay"] = selection;
        handler.SetSuccess(reply, true);
    }
    handler.PrintResponse(reply, kContentType);
}

void ActionApply(ActionHandler &handler)
{
    Json::Value reply;
    const char *checked = handler.Web().In("checked", nullptr);
    if (checked == nullptr) {
        ERRLOG("Bad parameter.");
        handler.SetError(reply, "common", "error_system", __LINE__);
    } else if (QIVOAudioMultiAirPlaySet(checked) != 0) {
        ERRLOG("Failed to save multiple AirPlay devices configure");
        handler.SetError(reply, "common", "error_system", __LINE__);
    } else if (QIVOAudioCtrlMultiAirPlayNotify() != 0) {
        ERRLOG("Failed to notify multiple AirPlay devices changed");
        handler.SetError(reply, "common", "error_system", __LINE__);
    } else {
        handler.SetSuccess(reply, true);
    }
    handler.PrintResponse(reply, kContentType);
}

struct Action {
    const char *name;
    void (*run)(ActionHandler &handler);
};

/* Compared in this order, each name exactly. */
const Action kActions[] = {
    {"load", ActionLoad},
    {"apply", ActionApply},
};

bool MultiAirPlayHandler::Process()
{
    if (!Web().IsAuthorized(nullptr, 3, static_cast<_tag_cgi_position>(3)))
        return false;
    const char *action = Web().In("action", nullptr);
    if (action == nullptr)
        return false;
    for (const Action &candidate : kActions) {
        if (strcmp(action, candidate.name) == 0) {
            candidate.run(*this);
            return true;
        }
    }
    return false;
}

}  // namespace

int main()
{
    MultiAirPlayHandler handler;
    return handler.Process() ? 1 : 0;
}
