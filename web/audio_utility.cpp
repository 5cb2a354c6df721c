/* audio_utility.cpp - share_lookup_cgi: names the shared folder that a path lies in.
 *
 * Action "get_share_name" with the parameter "path" answers {"path": <the request's text>,
 * "share_name": <the share's name>, "share_path": <the share's path>} marked as success. A
 * missing "path" is logged and answered with the error reply; a path that lies in no share is
 * answered with the error reply too, without a log line. The exit status is 1 when the action
 * ran, else 0. */
#include <json/value.h>

#include <utility>

#include "action_handler.h"
#include "endpoint.h"
#include "errlog.h"
#include "sharedb.h"

namespace {

/* The share database's attribute "path", which its contract gives as the value 1 without a name
 * (the emulated one's QIVO_SHARE_ATTR_PATH is its own): the value stands, for any SDK's header. */
const int kByPath = 1;

class UtilityHandler : public ActionHandler {
public:
    bool Process() override;
};

void ActionGetShareName(ActionHandler &handler)
{
    Json::Value reply;
    QIVOShareInfo *share = nullptr;
    const char *path = handler.Web().In("path", nullptr);
    if (path == nullptr) {
        ERRLOG("Bad parameter.");
        handler.SetError(reply, "common", "error_system", __LINE__);
    } else if (QIVOShareGetByAttrStr(path, kByPath, &share) == 0 && share != nullptr &&
               share->name != nullptr && share->path != nullptr) {
        reply["path"] = path;
        reply["share_name"] = share->name;
        reply["share_path"] = share->path;
        handler.SetSuccess(reply, true);
    } else {
        /* No share (or no share database, or no whole record): the screen must tell this from a
         * broken reply. */
        handler.SetError(reply, "common", "error_system", __LINE__);
    }
    QIVOShareFree(share);
    handler.PrintResponse(std::move(reply), kReplyContentType);
}

const EndpointAction kActions[] = {
    {"get_share_name", ActionGetShareName},
};

bool UtilityHandler::Process()
{
    return DispatchAction(*this, kActions);
}

}  // namespace

int main()
{
    UtilityHandler handler;
    return handler.Process() ? 1 : 0;
}
