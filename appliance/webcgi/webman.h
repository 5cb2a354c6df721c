// webman.h - the request of one CGI run, as the endpoints see it.
#pragma once

// Where, that is by which HTTP methods, a handler may be reached: a bit set.
enum _tag_cgi_position {
    CGI_POSITION_NONE = 0,
    CGI_POSITION_GET = 1,   // GET and HEAD: parameters from the query string
    CGI_POSITION_POST = 2,  // POST: parameters from the query string and a urlencoded body
    CGI_POSITION_ANY = 3,   // either
};

class WebMan {
public:
    // Reads the request at once: the CGI environment and, for a urlencoded POST, exactly
    // CONTENT_LENGTH bytes of standard input.
    WebMan();
    ~WebMan();
    WebMan(const WebMan &) = delete;
    WebMan &operator=(const WebMan &) = delete;

    // True only when the request is sound, its method lies in position, the web server
    // authenticated a user (REMOTE_USER; never a header the client sent), that user is user
    // unless user is null, and the layer's access file grants the user at least level.
    bool IsAuthorized(const char *user, int level, _tag_cgi_position position);

    // The value of the first parameter called name: a NUL-terminated text owned by this object
    // and valid as long as it lives; fallback when the request has no such parameter. An empty
    // value is a value.
    const char *In(const char *name, const char *fallback);

    // What the object holds of its request: the layer's own, defined only inside it.
    struct State;

private:
    friend class ActionHandler;  // answers a request that ran no action
    explicit WebMan(State *state);
    State *state_;
};
