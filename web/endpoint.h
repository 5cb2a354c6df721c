/* endpoint.h - the dispatch that every endpoint's Process runs.
 *
 * An endpoint is a table of actions. A request runs an action only when the web layer
 * authorises it (any administrator, any method) and its "action" parameter equals the action's
 * name exactly: whole string, byte for byte, case-sensitive, tried in the table's order. */
#ifndef ENDPOINT_H
#define ENDPOINT_H

#include <stddef.h>
#include <string.h>

#include "action_handler.h"

/* What IsAuthorized is asked for: the administrator's level, by any method. The framework's
 * contract gives the position as the value 3 and names none of its enumerators (the emulated
 * one's CGI_POSITION_ANY is its own), so the value stands here, for any framework's header. */
static const int kAdministratorLevel = 3;
static const _tag_cgi_position kAnyMethod = static_cast<_tag_cgi_position>(3);

/* The content type of every reply an action prints. */
static const char kReplyContentType[] = "text/plain; charset=\"UTF-8\"";

struct EndpointAction {
    const char *name;
    void (*run)(ActionHandler &handler);
};

/* Runs the matching action of actions and returns true; false, having read and printed nothing
 * of its own, for a refused request, a missing "action" or one that names no action. */
template <size_t N>
bool DispatchAction(ActionHandler &handler, const EndpointAction (&actions)[N])
{
    if (!handler.Web().IsAuthorized(nullptr, kAdministratorLevel, kAnyMethod))
        return false;
    const char *action = handler.Web().In("action", nullptr);
    if (action == nullptr)
        return false;
    for (const EndpointAction &candidate : actions) {
        if (strcmp(action, candidate.name) == 0) {
            candidate.run(handler);
            return true;
        }
    }
    return false;
}

#endif
