#!/usr/bin/python3
"""screens_test.py - the screens in a real browser, against a real instance, as a home network
reaches the appliance.

    screens_test.py BUILD SDK SCREENSHOTS DEPS ENGINE [TESTCASE]

Runs inside tests/harness/isolate --net: starts the local instance (lighttpd, both endpoints,
the daemon and logger stand-ins) with a fresh state folder, drives a headless browser of ENGINE
(chromium, firefox or webkit: browser.py), and leaves a screenshot of each test's (or table
row's) last screen in SCREENSHOTS. The browser reaches the instance as
http://appliance.test:8080/, a name that is not loopback, so that it sends what it sends on a
home network (no fetch metadata); pages of another site are served from
http://other-site.test:8081/ and pages of another port of the appliance's host from
http://appliance.test:8082/. DEPS is where npm ci put the tests' packages: with axe-core, every
screen and state a test reaches is audited against WCAG 2.1 A and AA. TESTCASE (CLASS,
CLASS.TEST or CLASS.TEST.ROW, a row of the test's table) runs that alone.

What an engine does differently is stated where a test meets it, by ENGINE.
"""
import base64
import http.server
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

from browser import ENGINES, Browser

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD, SDK, SHOTS, DEPS, ENGINE = sys.argv[1:6]
AXE = os.path.join(DEPS, "node_modules/axe-core/axe.min.js")
if ENGINE not in ENGINES:
    sys.exit("screens_test.py: no engine '%s' (one of %s)" % (ENGINE, ", ".join(ENGINES)))
# With GUEST_RUN, the folder a virtual appliance was booted with (tests/guest/boot.sh), the tests
# run against that guest in place of a local instance: its web server on the port forwarded to
# it, its screens at /sonavell/ as the platform's packages serve them, its files read and written
# as root through its command channel. The pages of other sites are then on free ports, since
# the host's loopback is shared.
GUEST_RUN = os.environ.get("GUEST_RUN")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


if GUEST_RUN:
    with open(os.path.join(GUEST_RUN, "port")) as port_file:
        PORT = int(port_file.read())
    OTHER_PORT, SAME_HOST_PORT = free_port(), free_port()
else:
    PORT, OTHER_PORT, SAME_HOST_PORT = 8080, 8081, 8082
APPLIANCE, OTHER_SITE = "appliance.test", "other-site.test"
# A name of another site rebound to the appliance's address: the instance does not answer to it.
REBOUND = "rebound.test"
# Where the appliance is, and where its screens are.
ORIGIN = "http://%s:%d/" % (APPLIANCE, PORT)
BASE = ORIGIN + ("sonavell/" if GUEST_RUN else "")
STATE = tempfile.mkdtemp(prefix="state-", dir="/tmp")
STORE = os.path.join(STATE, "packages/Sonavell/etc/multi_airplay.json")
ACCESS = os.path.join(STATE, "webcgi/access")
ACCESS_LOG = os.path.join(STATE, "log/access.log")
AUDIOD_LOG = os.path.join(STATE, "log/audiod.log")
SHARES = os.path.join(STATE, "samba/smb.conf")
STORED = ["Kitchen", "Attic"]
# Texts that mean a call is still under way.
PENDING = ("", "Applying…", "Loading…", "Looking up…")
# How long a wait for an event may last before it counts as a hang: far above what any takes on
# an idle machine (a second or two, 35 s for an apply against a silent daemon), so that a busy
# machine only makes a case slower, never fail.
HANG = 120
# With TESTCASE CLASS.TEST.ROW, the one row of the test's table that runs.
ONLY_ROW = None


def wait_until(predicate, what):
    """Waits for predicate() to hold, looking every 50 ms; fails naming what never happened."""
    end = time.monotonic() + HANG
    while not predicate():
        if time.monotonic() > end:
            raise AssertionError("%s, in %d s" % (what, HANG))
        time.sleep(0.05)


def port_open(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def wait_for_port(port):
    wait_until(lambda: port_open(port), "nothing listens on port %d" % port)


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def in_guest(command):
    """What a line of shell printed, run as root in the guest; fails when it fails."""
    done = subprocess.run([os.path.join(TOP, "appliance/vm/guest"), GUEST_RUN, command],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise AssertionError("in the guest, '%s' failed: %s" % (command, done.stdout))
    return done.stdout


GUEST_STORE = "/var/packages/Sonavell/etc/multi_airplay.json"


def stored():
    text = in_guest("cat %s 2>/dev/null || true" % GUEST_STORE) if GUEST_RUN else read(STORE)
    return None if not text else json.loads(text)


def store(text):
    """Writes the stored selection's file (a line of TEXT), replaced whole as its writer does."""
    if GUEST_RUN:
        in_guest("echo '%s' >{0}.new && chown www-data:www-data {0}.new && mv {0}.new {0}".format(GUEST_STORE)
                 % text)
    else:
        write(STORE, text + "\n")


def password():
    if GUEST_RUN:
        return read(os.path.join(GUEST_RUN, "password")).strip()
    for line in read(os.path.join(STATE, "credentials")).splitlines():
        if line.startswith("password="):
            return line[len("password="):]
    raise RuntimeError("no password in the instance's credentials")


def audiod_heard():
    if GUEST_RUN:
        return in_guest("grep ' audiod: ' /var/log/messages || true")
    return read(AUDIOD_LOG) or ""


def access_log():
    if GUEST_RUN:
        return in_guest("cat /var/log/lighttpd/access.log")
    return read(ACCESS_LOG) or ""


# Requests that a page of another site makes the signed-in browser send to the apply action, one
# page each: every way a browser offers without the page's own script reading the answer.
# The apply in the query string too, so that a body the web layer does not read (multipart,
# text/plain) still names it.
APPLY_URL = ORIGIN + "cgi-bin/airplay_select_cgi?action=apply&checked=%5B%22Evil%22%5D&attack="
POST_URL = APPLY_URL
FIELDS = ('<input type="hidden" name="action" value="apply">'
          '<input type="hidden" name="checked" value=\'["Evil"]\'>')
ATTACKS = {
    "navigation": "<script>location.href = '%(get)s'</script>",
    "link": '<a id="a" href="%(get)s">prize</a><script>document.getElementById("a").click()</script>',
    "img": '<img src="%(get)s" alt="">',
    "script": '<script src="%(get)s"></script>',
    "iframe": '<iframe src="%(get)s" title="x"></iframe>',
    "form_get": ('<form id="f" method="get" action="%(post)s">'
                 '<input type="hidden" name="attack" value="form_get">' + FIELDS + '</form>'
                 '<script>document.getElementById("f").submit()</script>'),
    "form_post_urlencoded": ('<form id="f" method="post" action="%(post)s">' + FIELDS + '</form>'
                             '<script>document.getElementById("f").submit()</script>'),
    "form_post_multipart": ('<form id="f" method="post" enctype="multipart/form-data" action="%(post)s">'
                            + FIELDS + '</form><script>document.getElementById("f").submit()</script>'),
    "form_post_text_plain": ('<form id="f" method="post" enctype="text/plain" action="%(post)s">'
                             + FIELDS + '</form><script>document.getElementById("f").submit()</script>'),
    "fetch_no_cors_get": "<script>fetch('%(get)s', {mode: 'no-cors', credentials: 'include'})</script>",
    "fetch_no_cors_post": ("<script>fetch('%(post)s', {mode: 'no-cors', credentials: 'include', method: 'POST',"
                           " body: new URLSearchParams({action: 'apply', checked: '[\"Evil\"]'})})</script>"),
}
FRAME = ('<iframe id="frame" src="%s#airplay" width="900" height="700" title="the appliance"></iframe>'
         % BASE)


class OtherPage(http.server.BaseHTTPRequestHandler):
    """Pages of another site, or of another port of the appliance's host: /attack/NAME, /frame."""

    def do_GET(self):
        name = self.path.rsplit("/", 1)[-1]
        if self.path.startswith("/attack/") and name in ATTACKS:
            inner = ATTACKS[name] % {"get": APPLY_URL + name, "post": POST_URL + name}
        elif self.path == "/frame":
            inner = FRAME
        else:
            self.send_error(404)
            return
        body = ("<!DOCTYPE html><html lang=\"en\"><meta name=\"referrer\" content=\"no-referrer\">"
                "<title>another site</title><h1>Another site</h1>%s</html>" % inner).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Referrer-Policy", "no-referrer")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def open_browser():
    return Browser.open(ENGINE, names=(APPLIANCE, OTHER_SITE, REBOUND), appliance=APPLIANCE, deps=DEPS,
                        profiles=os.path.join(BUILD, "browser-profiles"), hang=HANG,
                        log=os.path.join(SHOTS, "network.log"))


def basic(user, secret):
    return "Basic " + base64.b64encode(("%s:%s" % (user, secret)).encode()).decode()


def authorise(browser, user, secret, **more):
    """Signs the browser in: the header goes with every request to the appliance, as a browser
    sends cached basic credentials once a person signed in at its prompt."""
    browser.network.sign_in(dict(more, Authorization=basic(user, secret)))


class Instance:
    """The instance, the pages of other sites and one signed-in browser, for a whole module."""
    process = None
    others = []
    browser = None

    @classmethod
    def start(cls):
        os.makedirs(SHOTS, exist_ok=True)
        if not GUEST_RUN:
            cls.process = subprocess.Popen(
                [os.path.join(TOP, "appliance/instance/serve"), BUILD, SDK, STATE, str(PORT)],
                env=dict(os.environ, INSTANCE_HOSTS=APPLIANCE),
                stdout=open(os.path.join(SHOTS, "instance.log"), "a"), stderr=subprocess.STDOUT,
                start_new_session=True)
        wait_for_port(PORT)
        for port in (OTHER_PORT, SAME_HOST_PORT):
            server = http.server.ThreadingHTTPServer(("127.0.0.1", port), OtherPage)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            cls.others.append(server)
        cls.browser = open_browser()
        authorise(cls.browser, "admin", password())

    @classmethod
    def stop(cls):
        if cls.browser:
            cls.browser.close()
        for server in cls.others:
            server.shutdown()
        if cls.process:
            os.killpg(cls.process.pid, signal.SIGTERM)
            cls.process.wait(timeout=20)


def setUpModule():
    Instance.start()


def tearDownModule():
    Instance.stop()


class ScreenTest(unittest.TestCase):
    """What every browser test shares: a known stored selection, a running daemon, the audit."""

    def setUp(self):
        self.browser = Instance.browser
        self.browser.size(1000, 900)
        self.browser.network.stub({})
        store(json.dumps(STORED))
        self.set_daemon(True)

    def tearDown(self):
        self.leave(self._testMethodName)

    def leave(self, name):
        """Keeps a screenshot of the screen as it is, and audits it when it is one of the
        appliance's screens (not an endpoint's reply, where a form of another site leaves it)."""
        self.browser.shot(os.path.join(SHOTS, name + ".png"))
        url = self.browser.url()
        if url.startswith(BASE) and not url.startswith(ORIGIN + "cgi-bin/"):
            violations = self.audit()
            self.assertEqual(violations, [], "%s: WCAG 2.1 A/AA violations" % name)

    def audit(self):
        """axe-core's WCAG 2.1 A and AA rules over the page: a list of 'rule: nodes' texts."""
        with open(AXE) as f:
            self.browser.js(f.read())
        return self.browser.js(
            "return axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']}})"
            ".then(r => r.violations.map(v => v.id + ': ' + v.nodes.map(n => n.target.join(' ')).join(', ')),"
            "      e => ['axe failed: ' + e])")

    daemon_mode = "answer"

    daemon = None  # the stand-in this test started in place of the instance's, if any

    @staticmethod
    def daemon_pid():
        """The PID of the running audio daemon stand-in, or None: the one this test started, or
        the instance's, as its audiod-run recorded it; never looked for by name."""
        if ScreenTest.daemon is not None:
            return ScreenTest.daemon.pid if ScreenTest.daemon.poll() is None else None
        try:
            with open("/tmp/audiod.pid") as f:
                pid = int(f.read())
            with open("/proc/%d/comm" % pid) as f:
                return pid if f.read().strip() == "audiod" else None
        except (OSError, ValueError):
            return None

    def set_daemon(self, running, mode="answer"):
        """Starts (in mode) or stops the audio daemon stand-in of the instance; the guest's
        answers, as its unit runs it."""
        if GUEST_RUN:
            self.assertEqual(mode, "answer", "the guest's daemon stand-in only answers")
            in_guest("appliance-service %s audiod" % ("start" if running else "stop"))
            return
        pid = ScreenTest.daemon_pid()
        up = pid is not None
        if up and (not running or mode != ScreenTest.daemon_mode):
            os.kill(pid, signal.SIGTERM)
            if ScreenTest.daemon is not None:
                ScreenTest.daemon.wait(timeout=10)
                ScreenTest.daemon = None
            wait_until(lambda: not os.path.exists("/tmp/qivoaudiod.sock"),
                       "the stopped daemon's socket stayed")
            up = False
        if running and not up:
            with open(AUDIOD_LOG, "a") as log:
                ScreenTest.daemon = subprocess.Popen(
                    [os.path.join(SDK, "libexec/sonavell-appliance/audiod"), "--mode", mode], stdout=log)
            ScreenTest.daemon_mode = mode
            wait_until(lambda: os.path.exists("/tmp/qivoaudiod.sock"), "the daemon never listened")

    def open_airplay(self, boxes=True):
        """Opens the AirPlay screen; returns its checkboxes' selectors by speaker name, in
        their order."""
        self.browser.goto("about:blank")  # a fresh page, not a jump within the one before
        self.browser.goto(BASE + "#airplay")
        if not boxes:
            return None
        wait_until(lambda: self.browser.js(
            "const b = document.querySelector('#speakers input[type=checkbox]');"
            "return !!b && !b.disabled && b.getClientRects().length > 0;"), "no speaker's box to check")
        return self.boxes()

    def boxes(self):
        ids = self.browser.js(
            "return Array.from(document.querySelectorAll('#speakers input'), b => [b.value, b.id])")
        return {name: "#" + box_id for name, box_id in ids}

    def checked(self):
        return self.browser.js(
            "return Array.from(document.querySelectorAll('#speakers input:checked'), b => b.value)")

    def status(self, element_id):
        """The status line's text once no call is under way any more."""
        def settled():
            text = self.browser.text("#" + element_id)
            return text if text and not text.startswith(PENDING[1:]) else None
        wait_until(settled, "the status line '%s' never settled" % element_id)
        return settled()

    def apply(self):
        self.browser.click("#apply")
        return self.status("airplay-status")

    def open_share(self):
        """Opens the share screen, once the page's first calls (the AirPlay screen's) are
        answered, so that what a row does next meets only its own call."""
        self.browser.goto("about:blank")
        self.browser.goto(BASE + "#share")
        wait_until(lambda: self.browser.js(
            "const status = document.getElementById('airplay-status').innerText.trim();"
            "return !!document.querySelector('#speakers input') ||"
            "       (status !== '' && !arguments[0].some(p => p && status.startsWith(p)));", PENDING),
            "the AirPlay screen never settled")

    def submit_path(self, path):
        if len(path) > 100:
            # A long text is set by script, as a paste would set it: typed key by key, 20,000
            # characters take minutes, and more on a busy machine.
            self.browser.js(
                "const field = document.getElementById('share-path'); field.value = arguments[0];"
                "field.dispatchEvent(new Event('input', {bubbles: true}));", path)
        else:
            self.browser.js("document.getElementById('share-path').value = ''")
            self.browser.type("#share-path", path)
        self.browser.press("#share-path", "Enter")
        return self.status("share-status")

    def look_up(self, path):
        self.open_share()
        return self.submit_path(path)

    def apply_offered(self):
        return self.browser.js("return !document.getElementById('apply').disabled")

    def reload_offered(self):
        return self.browser.js("const e = document.getElementById('reload');"
                               "return e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden'")


class Screens(ScreenTest):
    """The screens' main paths, as a person uses them."""

    def test_the_stored_selection_is_shown_checked_among_the_known_speakers(self):
        boxes = self.open_airplay()
        self.assertEqual(list(boxes), ["Kitchen", "Living room", "Bedroom", "Terrace", "Attic"])
        self.assertEqual(self.checked(), STORED)
        labels = self.browser.js(
            "return Array.from(document.querySelectorAll('#speakers label'), l => l.innerText.trim())")
        self.assertEqual(labels, list(boxes))
        self.assertEqual(self.browser.text("#airplay-status"), "")

    def test_apply_stores_exactly_the_checked_names_and_notifies_the_daemon(self):
        before = audiod_heard()
        boxes = self.open_airplay()
        self.browser.click(boxes["Kitchen"])
        self.browser.click(boxes["Terrace"])
        self.assertEqual(self.apply(), "The selection is stored and the audio service confirmed it.")
        self.assertEqual(stored(), ["Terrace", "Attic"])
        self.assertIn('opcode=16 payload=""', audiod_heard()[len(before):])
        self.open_airplay()
        self.assertEqual(self.checked(), ["Terrace", "Attic"])

    def test_applying_with_nothing_checked_says_that_no_speaker_is_selected(self):
        boxes = self.open_airplay()
        self.browser.click(boxes["Kitchen"])
        self.browser.click(boxes["Attic"])
        self.assertIn("No speaker is selected now", self.apply())
        self.assertEqual(stored(), [])

    def test_with_no_speakers_known_there_is_nothing_to_apply(self):
        speakers = os.path.join(STATE, "speakers.json")
        saved = read(speakers)
        write(speakers, "[]\n")
        store("[]")
        try:
            self.open_airplay(boxes=False)
            wait_until(lambda: "No speakers are known yet" in self.browser.text("#speakers"),
                       "the screen never said that no speakers are known")
            self.assertFalse(self.apply_offered())
        finally:
            write(speakers, saved)

    def test_apply_shows_progress_with_the_bound_it_waits_for(self):
        self.set_daemon(True, mode="silent")
        self.open_airplay()
        self.browser.click("#apply")
        progress = r"^Applying… [1-9] s \(the appliance answers within 35 s\)$"
        wait_until(lambda: re.match(progress, self.browser.text("#airplay-status")), "no progress shown")
        text = self.browser.text("#airplay-status")
        self.assertRegex(text, progress)
        self.assertFalse(self.apply_offered())
        self.browser.shot(os.path.join(SHOTS, "applying.png"))
        self.status("airplay-status")

    def test_the_keyboard_alone_can_check_a_speaker_and_apply(self):
        boxes = self.open_airplay()
        self.browser.press(boxes["Bedroom"], "Space")
        self.browser.key("Tab")
        self.assertEqual(self.browser.js("return document.activeElement.id"), "speaker-3")
        if ENGINE == "firefox":
            # Firefox driven over WebDriver BiDi gets the keys (trusted keydown and keyup) but
            # does none of their default actions, on any page: Space checks no box there, Enter
            # presses no button. The order of the focus is what is shown.
            self.browser.key("Tab")
            self.assertEqual(self.browser.js("return document.activeElement.id"), "speaker-4")
            return
        self.browser.press("#apply", "Enter")
        self.status("airplay-status")
        self.assertEqual(stored(), ["Kitchen", "Bedroom", "Attic"])
        self.assertEqual(self.browser.js("return document.getElementById('airplay-status').getAttribute('aria-live')"),
                         "polite")

    def test_the_share_of_a_path_is_named_with_its_path(self):
        text = self.look_up("/share/Multimedia/Music/Albums")
        self.assertIn("shared folder Multimedia (/share/Multimedia)", text)
        self.assertIn("/share/Multimedia/Music/Albums", text)

    def test_a_phone_width_window_shows_both_screens_without_sideways_scrolling(self):
        self.browser.size(375, 740)
        self.open_airplay()
        width, inner = self.browser.js("return [document.documentElement.scrollWidth, window.innerWidth]")
        # WebKitGTK's MiniBrowser makes no window narrower than its toolbar, 447 px: the width of
        # a large phone (the widest iPhone's is 430 CSS px), so that one is what WebKit shows.
        self.assertLessEqual(inner, 450 if ENGINE == "webkit" else 375)
        self.assertLessEqual(width, inner)

    def test_no_request_of_a_page_load_fails(self):
        before = len(access_log())
        self.open_airplay()
        lines = access_log()[before:].splitlines()
        failed = [line for line in lines if line.split('"')[2].split()[0] >= "400"]
        self.assertEqual(failed, [])
        # The icon the page names is there (a headless browser does not ask for it).
        icon = self.browser.js(
            "const href = document.querySelector('link[rel=icon]').href;"
            "return fetch(href).then(r => [href, r.status, r.headers.get('Content-Type')])")
        self.assertEqual(icon, [BASE + "favicon.svg", 200, "image/svg+xml"])

    def test_every_reply_carries_the_headers_that_keep_other_sites_out(self):
        admin = "Basic " + base64.b64encode(("admin:" + password()).encode()).decode()
        script = {"Authorization": admin, "X-Requested-With": "fetch"}
        load = "cgi-bin/airplay_select_cgi?action=load"
        rows = [  # name, path, request headers, status, whether an endpoint's reply
            ("static_file", "app.css", {"Authorization": admin}, 200, False),
            ("cgi_reply", load, script, 200, True),
            ("refused_by_the_web_layer", load, {"Authorization": admin}, 403, True),
            ("no_such_file", "nothing.html", {"Authorization": admin}, 404, False),
            ("page_not_signed_in", "", {}, 401, False),
            ("call_not_signed_in", load, {"X-Requested-With": "fetch"}, 401, True),
        ]
        for name, path, headers, status, endpoint in rows:
            with self.subTest(name):
                request = urllib.request.Request("http://127.0.0.1:%d/%s" % (PORT, path), headers=headers)
                try:
                    reply = urllib.request.urlopen(request, timeout=10)
                except urllib.error.HTTPError as error:
                    reply = error
                self.assertEqual(reply.status, status)
                got = reply.headers
                self.assertEqual(got["X-Frame-Options"], "DENY")
                self.assertEqual(got["X-Content-Type-Options"], "nosniff")
                self.assertIn("frame-ancestors 'none'", got["Content-Security-Policy"])
                self.assertIn("default-src 'self'", got["Content-Security-Policy"])
                self.assertEqual(got["Cache-Control"], "no-store" if endpoint else None)
                # A page asks for the password; a script's call is told, not held for a prompt.
                self.assertEqual(got["WWW-Authenticate"] is not None, status == 401 and not endpoint)

    def test_lighttpds_own_early_errors_carry_the_same_headers(self):
        """The replies the web server makes before any module sees the request, sent as curl or
        a browser would send such requests."""
        admin = "Authorization: Basic " + base64.b64encode(("admin:" + password()).encode()).decode()
        host = "Host: 127.0.0.1:%d" % PORT
        rows = [  # name, the request's bytes, status
            ("nul_in_the_url", "GET /%%00 HTTP/1.1\r\n%s\r\n\r\n" % host, 400),
            ("byte_ff_in_the_url", "GET /%%ff HTTP/1.1\r\n%s\r\n\r\n" % host, 400),
            ("bad_host", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400),
            ("body_too_large", "POST / HTTP/1.1\r\n%s\r\nContent-Length: 2000000\r\n\r\n" % host, 413),
            ("header_too_large", "GET / HTTP/1.1\r\n%s\r\nX-Big: %s\r\n\r\n" % (host, "a" * 70000), 431),
            # Ranges are not served (lighttpd's 416 would come after every module): the whole file.
            ("range_not_satisfiable", "GET /app.css HTTP/1.1\r\n%s\r\n%s\r\nRange: bytes=999999-\r\n\r\n"
             % (host, admin), 200),
            ("unknown_method", "FROB / HTTP/1.1\r\n%s\r\n\r\n" % host, 501),
        ]
        for name, request, status in rows:
            with self.subTest(name):
                with socket.create_connection(("127.0.0.1", PORT), timeout=10) as conn:
                    conn.sendall(request.encode())
                    reply = b""
                    while b"\r\n\r\n" not in reply:
                        piece = conn.recv(65536)
                        if not piece:
                            break
                        reply += piece
                head = reply.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
                self.assertEqual(int(head[0].split()[1]), status, head[0])
                got = dict(line.split(": ", 1) for line in head[1:] if ": " in line)
                self.assertEqual(got.get("X-Frame-Options"), "DENY")
                self.assertEqual(got.get("X-Content-Type-Options"), "nosniff")
                self.assertIn("frame-ancestors 'none'", got.get("Content-Security-Policy", ""))
                self.assertEqual(got.get("Referrer-Policy"), "same-origin")

    def test_wrong_credentials_get_a_page_that_says_how_to_sign_in(self):
        other = open_browser()
        try:
            # A script's call is told at once, with no challenge.
            authorise(other, "admin", "wrong", **{"X-Requested-With": "fetch"})
            other.goto(BASE + "cgi-bin/airplay_select_cgi?action=load")
            page = other.html()
            self.assertIn("needs the administrator's name and password", page)
            self.assertNotIn("Kitchen", page)
            self.assertNotIn("speaker-0", page)
            other.shot(os.path.join(SHOTS, "wrong_credentials.png"))
            # A page gets the challenge. Firefox holds the page for its password prompt, and
            # headless Chromium shows its own page of a refused sign-in, where a person who
            # cancelled the prompt would see the 401 page; either way, nothing of the screens.
            # WebKitWebDriver ends on a challenge, so WebKit is not shown one.
            if ENGINE == "webkit":
                return
            authorise(other, "admin", "wrong")
            logged = len(access_log())
            other.start(BASE + "#airplay")
            asked = '"GET /%s ' % BASE[len(ORIGIN):]
            wait_until(lambda: any(asked in line and '" 401 ' in line
                                   for line in access_log()[logged:].splitlines()),
                       "the page was never asked for")
            if ENGINE == "chromium":  # its page once it has replaced the one before
                wait_until(lambda: other.url().startswith("chrome-error:"), "Chromium never showed its own page")
            page = other.html()
            self.assertNotIn("Kitchen", page)
            self.assertNotIn("speaker-0", page)
            other.shot(os.path.join(SHOTS, "wrong_credentials_page.png"))
        finally:
            other.close()

    def test_a_sign_in_by_the_address_is_told_to_use_the_browsers_prompt(self):
        """Opened as http://admin:PASSWORD@HOST/, the page loads, but the browser sends none of
        its calls (it makes no request of a URL that holds credentials): the screen says why,
        not that the appliance did not answer."""
        other = open_browser()
        try:
            # The browser signs the page in with the address's credentials (here: as it would,
            # the header on every request it sends), and keeps them in the page's address.
            authorise(other, "admin", password())
            other.goto("http://admin:%s@%s:%d/#airplay" % (password(), APPLIANCE, PORT))
            wait_until(lambda: "in its address" in other.text("#airplay-status"),
                       "the screen never said that the address holds credentials")
            text = other.text("#airplay-status")
            self.assertIn("sign in at the browser's prompt", text)
            self.assertNotIn("did not answer", text)
            other.shot(os.path.join(SHOTS, "sign_in_by_the_address.png"))
        finally:
            other.close()


ERROR_REPLY = json.dumps({"success": False, "error": {"section": "common", "key": "error_system", "line": 9}})
BAD_REQUEST = json.dumps({"success": False, "error": {"section": "request", "key": "bad_request", "message": "x"}})
SHORT = {"readMs": 1500, "applyMs": 2500}


class Outcomes(ScreenTest):
    """A row per outcome a screen can meet (each reply, each HTTP status, no answer, no answer in
    time) for each action: the text says only what the answer proves, and the screen is left in a
    safe state. Where the instance can be made to give the answer, it gives it; the rest are
    stubbed by the browser's network (network.py)."""

    def setUp(self):
        super().setUp()
        self.undo = []

    def tearDown(self):
        for step in reversed(self.undo):
            step()
        super().tearDown()

    # What a row does before its action.
    def stub(self, stubs, limits=None):
        """Answers an action's calls as the network's stub() says, from now on."""
        self.browser.network.stub(stubs, limits)
        self.undo.append(lambda: self.browser.network.stub({}))

    def access_level(self, level):
        saved = read(ACCESS)
        write(ACCESS, "admin:%d\n" % level)
        self.undo.append(lambda: write(ACCESS, saved))

    def sign_out(self):
        authorise(self.browser, "admin", "changed")
        self.undo.append(lambda: authorise(self.browser, "admin", password()))

    def offline(self):
        self.browser.network.set_offline(True)
        self.undo.append(lambda: self.browser.network.set_offline(False))

    def store_read_only(self):
        folder = "/var/packages/Sonavell/etc"
        subprocess.run(["mount", "--bind", folder, folder], check=True)
        subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True)
        self.undo.append(lambda: subprocess.run(["umount", folder], check=True))

    def check_value(self, value):
        """Checks the first box with a value the screen would never offer (a JavaScript
        expression)."""
        self.browser.js(
            "const b = document.querySelector('#speakers input'); b.value = %s; b.checked = true;" % value)

    def run_rows(self, rows, act):
        if ONLY_ROW is not None:
            rows = [row for row in rows if row[0] == ONLY_ROW]
            self.assertTrue(rows, "the table has no row %s" % ONLY_ROW)
        for row in rows:
            name, prepare, expected = row[:3]
            with self.subTest(name):
                self.undo = []
                store(json.dumps(STORED))
                self.set_daemon(True)
                try:
                    text = act(prepare)
                    self.assertIn(expected, text)
                    if len(row) > 3:
                        row[3](self)
                    self.leave("%s_%s" % (self._testMethodName, name))
                finally:
                    for step in reversed(self.undo):
                        step()
                    self.undo = []

    # The safe states the rows end in.
    def apply_off_reload_offered(self):
        self.assertFalse(self.apply_offered())
        self.assertTrue(self.reload_offered())

    def boxes_show_what_is_stored(self):
        self.assertEqual(self.checked(), stored())
        self.assertTrue(self.apply_offered())

    def test_opening_the_airplay_screen(self):
        def act(prepare):
            if prepare:
                prepare(self)
            self.open_airplay(boxes=False)
            return self.status("airplay-status")

        off = Outcomes.apply_off_reload_offered
        self.run_rows([
            ("signed_out", lambda t: t.stub({"load": {"status": 401, "body": "<html></html>"}}),
             "needs the administrator's name and password. Reload the page to sign in.", off),
            ("forbidden", lambda t: t.access_level(1), "You are not allowed to see the stored selection.", off),
            ("bad_request", lambda t: t.stub({"load": {"status": 400, "body": BAD_REQUEST}}),
             "could not read the request for the stored selection", off),
            ("error_reply", lambda t: store("not a selection"),
             "The stored selection could not be read. Check the appliance's storage, then reload. "
             "Apply is off until the stored selection has been read", off),
            ("http_error", lambda t: t.stub({"load": {"status": 502, "body": "<h1>Bad gateway</h1>"}}),
             "answered with an error (HTTP 502)", off),
            ("unreadable", lambda t: t.stub({"load": {"status": 200, "body": "{\"selected"}}),
             "answer could not be read", off),
            ("network", lambda t: t.stub({"load": {"fail": True}}), "The appliance did not answer. Check the connection", off),
            ("timeout", lambda t: t.stub({"load": {"hang": True}}, SHORT), "did not answer within 2 seconds", off),
        ], act)

    def test_reload_after_a_failed_read_offers_apply_again(self):
        store("not a selection")
        self.open_airplay(boxes=False)
        self.status("airplay-status")
        self.assertFalse(self.apply_offered())
        store(json.dumps(STORED))
        self.browser.click("#reload")
        wait_until(self.apply_offered, "Apply was never offered again")
        self.assertEqual(self.checked(), STORED)
        self.assertFalse(self.reload_offered())

    def test_applying_a_selection(self):
        def act(prepare):
            boxes = self.open_airplay()
            self.browser.click(boxes["Living room"])
            if prepare:
                prepare(self)
            return self.apply()

        off = Outcomes.apply_off_reload_offered
        as_stored = Outcomes.boxes_show_what_is_stored
        stub = lambda stubs, limits=None: (lambda t: (t.stub(stubs, limits), t.open_airplay()))

        def unchanged(t):
            t.browser.click(t.boxes()["Living room"])  # back to the stored selection
            t.store_read_only()

        self.run_rows([
            ("stored_and_confirmed", None, "The selection is stored and the audio service confirmed it."),
            ("signed_out", lambda t: t.sign_out(), "needs the administrator's name and password. Nothing was changed."),
            ("forbidden", lambda t: t.access_level(1), "You are not allowed to change the selection. Nothing was changed.",
             as_stored),
            ("bad_request", stub({"apply": {"status": 400, "body": BAD_REQUEST}}),
             "could not read this request. Nothing was changed.", as_stored),
            ("too_large", lambda t: t.check_value("'x'.repeat(70000)"),
             "The selection is too large for the appliance. Nothing was changed.", as_stored),
            ("stored_not_confirmed", lambda t: t.set_daemon(False),
             "The selection is stored, but the audio service did not confirm it. Check that the audio service is running."),
            ("not_stored", lambda t: t.check_value("'\\uDC00'"), "could not be stored. The boxes show what is stored.",
             as_stored),
            ("failed_with_the_selection_unchanged", unchanged,
             "The stored selection is the one shown, as before", as_stored),
            ("unknown_after_an_error_reply",
             stub({"apply": {"status": 200, "body": ERROR_REPLY}, "load": {"after": 1, "fail": True}}),
             "the stored selection could not be read back. Reload to see what is stored.", off),
            ("http_error", stub({"apply": {"status": 500, "body": "<h1>Internal error</h1>"}}),
             "answered with an error (HTTP 500). The selection may or may not have been stored", off),
            ("unreadable", stub({"apply": {"status": 200, "body": "OK"}}),
             "answer could not be read. The selection may or may not have been stored", off),
            ("network", lambda t: t.offline(), "did not answer. The selection may or may not have been stored", off),
            ("timeout", lambda t: (t.stub({}, SHORT), t.open_airplay(), t.set_daemon(True, mode="silent")),
             "did not answer within 3 seconds. The selection may or may not have been stored", off),
        ], act)

    def test_looking_up_a_path(self):
        def act(prepare):
            self.open_share()
            path = (prepare(self) if prepare else None) or "/share/Public/x"
            return self.submit_path(path)

        def without_shares(t):
            os.rename(SHARES, SHARES + ".away")
            t.undo.append(lambda: os.rename(SHARES + ".away", SHARES))

        self.run_rows([
            ("found", None, "This path lies in the shared folder Public (/share/Public)."),
            ("signed_out", lambda t: t.sign_out(), "needs the administrator's name and password."),
            ("forbidden", lambda t: t.access_level(1), "You are not allowed to look up shared folders."),
            ("in_no_share", lambda t: "/etc/passwd",
             "No shared folder was found for this path, or the list of shared folders could not be read."),
            ("share_list_missing", without_shares,
             "No shared folder was found for this path, or the list of shared folders could not be read."),
            ("bad_request", lambda t: (t.stub({"lookup": {"status": 400, "body": BAD_REQUEST}}), t.open_share()) and None,
             "could not read this path. Check it for unusual characters."),
            ("http_error", lambda t: "/share/" + "x" * 20000, "answered with an error (HTTP 431)"),
            ("network", lambda t: t.offline(), "The appliance did not answer. Check the connection and try again."),
            ("timeout", lambda t: (t.stub({"lookup": {"hang": True}}, SHORT), t.open_share()) and None,
             "did not answer within 2 seconds. Try again."),
        ], act)

class CrossSite(ScreenTest):
    """A page of another site, opened in the signed-in browser, tries every request a browser
    lets it make: none changes anything, on a name that gets no fetch metadata."""

    def attack(self, names):
        for name in names:
            with self.subTest(name):
                store(json.dumps(STORED))
                heard, logged = audiod_heard(), len(access_log())
                self.browser.goto("about:blank")
                self.browser.goto("http://%s:%d/attack/%s" % (OTHER_SITE, OTHER_PORT, name))
                # The request went out, and the web server answered it.
                wait_until(lambda: "attack=" + name in access_log()[logged:],
                           "the page's request never reached the appliance")
                self.assertEqual(stored(), STORED)
                self.assertNotIn("Evil", audiod_heard()[len(heard):])
                self.assertNotIn("opcode=16", audiod_heard()[len(heard):])
                self.browser.shot(os.path.join(SHOTS, "cross_site_%s.png" % name))

    def test_no_form_of_another_sites_page_changes_the_selection(self):
        self.attack([name for name in ATTACKS if name.startswith("form_")])

    def test_no_load_or_fetch_of_another_sites_page_changes_the_selection(self):
        self.attack([name for name in ATTACKS if not name.startswith("form_")])

    def test_the_screens_themselves_still_apply_on_the_same_name(self):
        boxes = self.open_airplay()
        self.browser.click(boxes["Bedroom"])
        self.assertIn("stored and the audio service confirmed it", self.apply())
        self.assertEqual(stored(), ["Kitchen", "Bedroom", "Attic"])


class Framing(ScreenTest):
    """Pages of another site and of another port of the appliance's host frame the screens: the
    frame shows nothing that can be clicked."""

    def test_a_frame_of_the_screens_shows_nothing_to_click(self):
        for name, origin in (("other_site", "http://%s:%d" % (OTHER_SITE, OTHER_PORT)),
                             ("other_port", "http://%s:%d" % (APPLIANCE, SAME_HOST_PORT))):
            with self.subTest(name):
                logged = len(access_log())
                self.browser.goto("about:blank")
                self.browser.goto(origin + "/frame")
                wait_until(lambda: '"GET /%s ' % BASE[len(ORIGIN):] in access_log()[logged:],
                           "the frame never asked for the screens")
                # The document the browser put in the frame for that answer, not the empty one
                # a frame starts with.
                wait_until(lambda: self.browser.frame_js(
                    "#frame", "return location.href !== 'about:blank' && document.readyState === 'complete'"),
                    "the frame never showed the browser's answer")
                clickable = self.browser.frame_js(
                    "#frame", "return document.querySelectorAll('button, input, a, label').length")
                self.assertEqual(clickable, 0)
                self.assertFalse(self.browser.frame_js("#frame", "return !!document.getElementById('apply')"))
                self.browser.shot(os.path.join(SHOTS, "framed_from_%s.png" % name))
                self.assertEqual(stored(), STORED)


class Rebinding(ScreenTest):
    """A page of another site whose name is rebound to the appliance's address: the instance
    refuses every request under that name before sign-in, and says why."""

    def test_a_rebound_name_is_refused_before_sign_in(self):
        logged = len(access_log())
        self.browser.goto("http://%s:%d/" % (REBOUND, PORT))
        body = self.browser.text("body")
        self.browser.shot(os.path.join(SHOTS, "rebound_name.png"))
        self.assertIn("does not answer to the name '%s'" % REBOUND, body)
        self.assertNotIn("Sonavell", self.browser.js("return document.title"))
        self.assertIn('" 403 ', access_log()[logged:])
        self.assertEqual(stored(), STORED)


if __name__ == "__main__":
    selected = sys.argv[6:7]
    if selected and selected[0].count(".") == 2:
        selected[0], ONLY_ROW = selected[0].rsplit(".", 1)
    unittest.main(argv=sys.argv[:1] + selected, verbosity=2)
