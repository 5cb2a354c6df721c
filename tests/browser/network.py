"""network.py - the network one test browser reaches the appliance through: an HTTP proxy on
127.0.0.1 that every engine is told to use.

It sends a request for http://NAME:PORT/... to 127.0.0.1:PORT, its Host header as the browser
wrote it, for the names the tests give (the appliance's, another site's), so that every engine
sees the names of a home network, with no resolver of its own to set. On the way, as the
browser's own state would, it

  - signs the browser in: the headers of sign_in() go with every request to the appliance's
    name, as cached Basic credentials would, whichever page asked (the worst case for the
    cross-site tests: every engine's request arrives with the credentials);
  - fails or holds requests as stub() says, for the answers the instance cannot be made to
    give, and drops every request while offline;
  - puts the screens' shortened waits (window.API_LIMITS_FOR_TESTS) before their scripts;
  - writes a line per request to its log, if it has one: the method, the URL and the headers
    where engines differ (fetch metadata, Origin, Referer, the body's type), and whether the
    browser sent credentials of its own, never their value.
"""
import http.client
import http.server
import json
import select
import threading
import urllib.parse

LIMITS_SCRIPT = "/.tests/limits.js"
LOGGED = ("origin", "referer", "sec-fetch-site", "sec-fetch-mode", "sec-fetch-dest", "sec-fetch-user",
          "content-type", "x-requested-with")


def action_of(path, body):
    """The endpoint action a request asks for ("load", "apply", "lookup"), or None."""
    url = urllib.parse.urlsplit(path)
    if "/cgi-bin/" not in url.path:
        return None
    fields = urllib.parse.parse_qs(url.query)
    if body:
        fields.update(urllib.parse.parse_qs(body.decode("utf-8", "replace")))
    action = (fields.get("action") or [None])[0]
    return "lookup" if action == "get_share_name" else action


class Network:
    """The proxy of one browser. port is where it listens."""

    def __init__(self, names, appliance, hang, log=None):
        self.names, self.appliance, self.hang, self.log = set(names), appliance, hang, log
        self.lock = threading.Lock()
        self.headers, self.stubs, self.calls, self.limits, self.offline = {}, {}, {}, None, False
        handler = type("Handler", (Handler,), {"network": self})
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def sign_in(self, headers):
        """Sends HEADERS (a dict; empty: none) with every request to the appliance."""
        with self.lock:
            self.headers = dict(headers)

    def stub(self, stubs, limits=None):
        """Answers the requests of an action as STUBS says: {"status", "body"} a reply, {"fail":
        true} the connection closed with no answer, {"hang": true} no answer until the browser
        gives up; "after": N lets the first N calls through. LIMITS (or None) replaces the
        screens' waits. stub({}) ends every stub."""
        with self.lock:
            self.stubs, self.calls, self.limits = dict(stubs), {}, limits

    def set_offline(self, offline):
        with self.lock:
            self.offline = offline

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def record(self, method, path, headers):
        if not self.log:
            return
        seen = {name.lower(): value for name, value in headers.items()}
        line = {"method": method, "url": path,
                "headers": {name: seen[name] for name in LOGGED if name in seen}}
        if "authorization" in seen:
            line["headers"]["authorization"] = "(the browser's own)"
        with open(self.log, "a") as log:
            log.write(json.dumps(line) + "\n")

    def plan(self, path, body):
        """What to do with a request: None to forward it, else the stub that answers it."""
        with self.lock:
            if self.offline:
                return {"fail": True}
            action = action_of(path, body)
            stub = self.stubs.get(action)
            if stub is None:
                return None
            self.calls[action] = self.calls.get(action, 0) + 1
            return None if self.calls[action] <= stub.get("after", 0) else stub


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    network = None

    def answer(self, status, body, content_type, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def relay(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        self.network.record(self.command, self.path, self.headers)
        if url.hostname not in self.network.names:
            self.answer(502, b"no such name in the tests' network", "text/plain")
            return
        plan = self.network.plan(self.path, body)
        if plan is not None:
            self.stubbed(plan)
            return
        if url.path == LIMITS_SCRIPT:
            limits = json.dumps(self.network.limits or {})
            self.answer(200, ("window.API_LIMITS_FOR_TESTS = %s;\n" % limits).encode(), "text/javascript")
            return
        # Every answer whole and plain, so that the screens' waits can be put in what the
        # browser had cached.
        headers = {name: value for name, value in self.headers.items()
                   if name.lower() not in ("proxy-connection", "connection", "keep-alive", "accept-encoding",
                                           "if-modified-since", "if-none-match")}
        if url.hostname == self.network.appliance:
            with self.network.lock:
                headers.update(self.network.headers)
        upstream = http.client.HTTPConnection("127.0.0.1", url.port or 80, timeout=self.network.hang)
        try:
            upstream.request(self.command, urllib.parse.urlunsplit(("", "", url.path or "/", url.query, "")),
                             body, headers)
            reply = upstream.getresponse()
            data = reply.read()
        except OSError:
            self.close_connection = True
            return
        finally:
            upstream.close()
        kept = [(name, value) for name, value in reply.getheaders()
                if name.lower() not in ("transfer-encoding", "connection", "keep-alive", "content-length",
                                        "content-type")]
        content_type = reply.getheader("Content-Type", "application/octet-stream")
        if content_type.startswith("text/html"):
            # Kept by no engine (WebKit opens a page it has from its memory otherwise), so that
            # the next load has the waits of the stub in force.
            kept = [(name, value) for name, value in kept if name.lower() != "cache-control"]
            kept.append(("Cache-Control", "no-store"))
            if self.network.limits is not None:
                data = data.replace(b"<head>", b'<head>\n<script src="%s"></script>' % LIMITS_SCRIPT.encode(), 1)
        self.send_response(reply.status, reply.reason)
        for name, value in kept:
            self.send_header(name, value)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def stubbed(self, stub):
        if stub.get("fail"):
            self.close_connection = True
        elif stub.get("hang"):
            # Until the browser gives up on it and closes the connection.
            select.select([self.connection], [], [], self.network.hang)
            self.close_connection = True
        else:
            self.answer(stub["status"], stub["body"].encode(), "text/plain")

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = do_FROB = relay

    def log_message(self, *args):
        pass
