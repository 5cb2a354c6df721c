// webman_state.h - what a WebMan holds of its request, and how the layer answers a request that
// ran no action. Private to the web layer: not installed, not exported.
#pragma once

#include <memory>
#include <string>

#include "request.h"
#include "webman.h"

struct WebMan::State {
    webcgi::CgiRequest request;
    std::string method;
    std::string remote_user;  // empty: the server authenticated nobody
    bool forbidden = false;   // IsAuthorized refused the request

    // The HTTP status and message of the layer's answer when no reply was printed.
    int RefusalStatus() const;
    const std::string &RefusalMessage() const;

    // A WebMan over a request read elsewhere, and the remote user the server authenticated
    // (null: none), for the layer's own tests and fuzz targets.
    static std::unique_ptr<WebMan> Over(webcgi::CgiRequest request, const char *method,
                                        const char *remote_user);
};
