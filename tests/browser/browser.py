"""browser.py - one headless browser of an engine, as the browser tests drive it.

    browser = Browser.open(ENGINE, names=..., appliance=..., deps=..., profiles=..., hang=..., log=...)

ENGINE is one of ENGINES: "chromium" (Debian's chromium) and "firefox" (Debian's firefox-esr),
driven by puppeteer-core through puppeteer_bridge.mjs, and "webkit" (WebKitGTK's MiniBrowser,
Safari's engine), driven by Debian's Selenium through WebKitGTK's own WebKitWebDriver under a
virtual display. Each browser has its own network.Network, its proxy: browser.network signs it
in, stubs answers and takes it offline; log, if given, is the file it writes its requests to.
PROFILES is a folder the engines may keep a profile to start from in (Firefox does).

What the tests ask of a page is the same for every engine: selectors are CSS, scripts are a
function's body (it may return a promise, whose value comes back), values come back as JSON.
A failing operation raises an exception (BrowserError from the puppeteer side, Selenium's own
from WebKit's). Nothing here waits for a page's state: the tests wait
for the event they need.
"""
import glob
import json
import os
import shutil
import subprocess
import tempfile

from network import Network

ENGINES = ("chromium", "firefox", "webkit")
WIDTH, HEIGHT = 1000, 900
HERE = os.path.dirname(os.path.abspath(__file__))


class BrowserError(Exception):
    pass


class Browser:
    """The operations, the same for every engine."""

    engine = None
    network = None

    @staticmethod
    def open(engine, names, appliance, deps, profiles, hang, log=None):
        network = Network(names, appliance, hang, log)
        try:
            kind = {"chromium": PuppeteerBrowser, "firefox": PuppeteerBrowser, "webkit": WebKitBrowser}[engine]
            browser = kind(engine, network, deps, profiles)
        except Exception:
            network.close()
            raise
        browser.engine, browser.network = engine, network
        return browser

    def goto(self, url):
        """Opens URL in the page and waits for its load; returns the answer's HTTP status where
        the engine tells it (None where it does not, or showed a page of its own)."""
        raise NotImplementedError

    def start(self, url):
        """Starts to open URL and returns at once: for a page the browser may hold (for its
        password prompt)."""
        raise NotImplementedError

    def url(self):
        raise NotImplementedError

    def js(self, body, *args):
        """Runs BODY in the page with ARGS as arguments; what it returns."""
        raise NotImplementedError

    def frame_js(self, selector, body, *args):
        """js() in the document of the frame SELECTOR names."""
        raise NotImplementedError

    def click(self, selector):
        """A click of a person on the element's middle."""
        raise NotImplementedError

    def type(self, selector, text):
        """Types TEXT, key by key, into the element, which takes the focus first."""
        raise NotImplementedError

    def press(self, selector, name):
        """Presses one key ("Tab", "Enter", "Space") on the element, which takes the focus
        first, as when a person tabbed to it."""
        raise NotImplementedError

    def key(self, name):
        """Presses one key on what has the focus."""
        raise NotImplementedError

    def size(self, width, height):
        """Makes the page's viewport WIDTH by HEIGHT CSS pixels."""
        raise NotImplementedError

    def shot(self, path):
        """Writes what the viewport shows to PATH, a PNG."""
        raise NotImplementedError

    def quit(self):
        raise NotImplementedError

    def text(self, selector):
        """The text a person reads in the element (None when there is no such element)."""
        return self.js("const e = document.querySelector(arguments[0]);"
                       "return e ? e.innerText.trim() : null;", selector)

    def html(self):
        return self.js("return document.documentElement.outerHTML")

    def close(self):
        try:
            self.quit()
        finally:
            self.network.close()


class PuppeteerBrowser(Browser):
    """Chromium or Firefox, through puppeteer_bridge.mjs."""

    KEYS = {"Space": " "}  # puppeteer's names of the keys that differ

    def __init__(self, engine, network, deps, profiles):
        self.process = subprocess.Popen(
            ["node", os.path.join(HERE, "puppeteer_bridge.mjs"), deps, engine, str(network.port),
             str(WIDTH), str(HEIGHT), str(network.hang), profiles],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, start_new_session=True)
        self.read()  # "ready", once the browser runs

    def read(self):
        line = self.process.stdout.readline()
        if not line:
            raise BrowserError("the browser's driver ended (exit %s)" % self.process.wait())
        reply = json.loads(line)
        if "error" in reply:
            raise BrowserError(reply["error"])
        return reply["value"]

    def call(self, op, **fields):
        self.process.stdin.write(json.dumps(dict(fields, op=op)) + "\n")
        self.process.stdin.flush()
        return self.read()

    def goto(self, url):
        return self.call("goto", url=url)

    def start(self, url):
        self.call("start", url=url)

    def url(self):
        return self.call("url")

    def js(self, body, *args):
        return self.call("js", body=body, args=list(args))

    def frame_js(self, selector, body, *args):
        return self.call("frameJs", selector=selector, body=body, args=list(args))

    def click(self, selector):
        self.call("click", selector=selector)

    def type(self, selector, text):
        self.call("type", selector=selector, text=text)

    def press(self, selector, name):
        self.call("press", selector=selector, name=self.KEYS.get(name, name))

    def key(self, name):
        self.call("key", name=self.KEYS.get(name, name))

    def size(self, width, height):
        self.call("size", width=width, height=height)

    def shot(self, path):
        self.call("shot", path=path)

    def quit(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write(json.dumps({"op": "quit"}) + "\n")
                self.process.stdin.close()
                self.process.wait(timeout=30)
            except (OSError, subprocess.TimeoutExpired):
                os.killpg(self.process.pid, 9)
                self.process.wait()


class WebKitBrowser(Browser):
    """WebKitGTK's MiniBrowser through WebKitWebDriver, on a virtual display of its own (Xvfb),
    its proxy given as WebDriver's proxy capability."""

    # WebKitGTK's own small browser, in the machine's multiarch folder.
    MINIBROWSER = (glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser") or ["MiniBrowser"])[0]

    def __init__(self, engine, network, deps, profiles):
        from selenium import webdriver
        from selenium.webdriver.common.keys import Keys
        from selenium.webdriver.webkitgtk.options import Options
        self.keys = {"Tab": Keys.TAB, "Enter": Keys.ENTER, "Space": Keys.SPACE}
        self.display = Display()
        try:
            options = Options()
            options.set_capability("webkitgtk:browserOptions",
                                   {"args": ["--automation"], "binary": self.MINIBROWSER})
            options.set_capability("proxy", {"proxyType": "manual", "httpProxy": "127.0.0.1:%d" % network.port})
            # WebKitWebDriver, and the browser it starts, take the display from this process's
            # environment: Selenium 4.8 gives no other way to hand them one.
            os.environ["DISPLAY"] = self.display.name
            self.driver = webdriver.WebKitGTK(options=options)
            self.size(WIDTH, HEIGHT)
        except Exception:
            self.display.stop()
            raise

    def element(self, selector):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def goto(self, url):
        self.driver.get(url)
        return None

    def start(self, url):
        self.js("setTimeout(() => { location.href = arguments[0]; })", url)

    def url(self):
        return self.driver.current_url

    def js(self, body, *args):
        return self.driver.execute_script(body, *args)

    def frame_js(self, selector, body, *args):
        self.driver.switch_to.frame(self.element(selector))
        try:
            return self.driver.execute_script(body, *args)
        finally:
            self.driver.switch_to.default_content()

    def click(self, selector):
        self.element(selector).click()

    def type(self, selector, text):
        self.element(selector).send_keys(text)

    def press(self, selector, name):
        self.element(selector).send_keys(self.keys[name])

    def key(self, name):
        self.driver.switch_to.active_element.send_keys(self.keys[name])

    def size(self, width, height):
        # The window is sized; the viewport is what a page measures.
        self.driver.set_window_size(width, height)
        inner = self.js("return [window.innerWidth, window.innerHeight]")
        self.driver.set_window_size(2 * width - inner[0], 2 * height - inner[1])

    def shot(self, path):
        # After the page's next two frames: WebKit's picture is of the last one it painted.
        self.js("return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))")
        self.driver.save_screenshot(path)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            self.display.stop()


class Display:
    """A virtual X display (Xvfb) for WebKitGTK, which needs one; name is its DISPLAY."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="xvfb-")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x1100x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stderr=open(os.path.join(self.folder, "xvfb.log"), "w"),
            start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as displays:
            number = displays.readline().strip()
        if not number:
            raise BrowserError("Xvfb did not start: %s" % open(os.path.join(self.folder, "xvfb.log")).read())
        self.name = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)
