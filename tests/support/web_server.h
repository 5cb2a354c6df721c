// web_server.h - lighttpd serving the endpoint programs, as on the appliance, for one test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "child.h"

namespace testsupport {

struct HttpAnswer {
    int status = 0;    // HTTP status, 0 when curl got no answer
    std::string head;  // the header block
    std::string body;
};

// Starts lighttpd on 127.0.0.1:8080 with the instance's configuration: basic authentication
// against a plain password file of users alice (administrator), olga (level 1) and mallory (no
// access), each with the password "<name>-pw", and the endpoint programs under /cgi-bin/.
class WebServer {
public:
    explicit WebServer(const std::vector<std::string> &programs);
    ~WebServer();

    // Runs curl with args before the URL http://127.0.0.1:8080/cgi-bin/<path>, sending the
    // client header the web layer asks for (X-Requested-With) unless args replace it.
    HttpAnswer Request(const std::vector<std::string> &curl_args, const std::string &path);

private:
    std::unique_ptr<Daemon> server_;
};

}  // namespace testsupport
