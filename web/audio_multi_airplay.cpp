/* audio_multi_airplay.cpp - airplay_select_cgi: loads and applies the multi-AirPlay selection.
 *
 * Actions, by the request parameter "action":
 *   load   answers {"selectedAirPlay": <the stored selection>} marked as success
 *   apply  stores the parameter "checked" as the new selection, then tells the audio daemon
 * Every failure is logged and answered with the error reply (section "common", key
 * "error_system"). The exit status is 1 when an action ran, whatever its outcome, else 0. */
#include <json/value.h>

#include <utility>

#include "action_handler.h"
#include "airplay_store.h"
#include "ctrl.h"
#include "endpoint.h"
#include "errlog.h"

namespace {

class MultiAirPlayHandler : public ActionHandler {
public:
    bool Process() override;
};

void ActionLoad(ActionHandler &handler)
{
    Json::Value selection;
    Json::Value reply;
    /* A store that answers success with no array has answered no selection either. */
    if (QIVOAudioMultiAirPlayLoad(selection) != 0 || !selection.isArray()) {
        ERRLOG("Failed to load multiple AirPlay devices configure");
        handler.SetError(reply, "common", "error_system", __LINE__);
    } else {
        /* Moved, not copied: the selection is not used again, and a 256-name one is worth it. */
        reply["selectedAirPlay"] = std::move(selection);
        handler.SetSuccess(reply, true);
    }
    handler.PrintResponse(std::move(reply), kReplyContentType);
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
    handler.PrintResponse(std::move(reply), kReplyContentType);
}

/* Compared in this order, each name exactly. */
const EndpointAction kActions[] = {
    {"load", ActionLoad},
    {"apply", ActionApply},
};

bool MultiAirPlayHandler::Process()
{
    return DispatchAction(*this, kActions);
}

}  // namespace

int main()
{
    MultiAirPlayHandler handler;
    return handler.Process() ? 1 : 0;
}
