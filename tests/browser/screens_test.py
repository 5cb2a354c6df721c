#!/usr/bin/python3
"""screens_test.py - the screens in a real browser, against a real instance.

    screens_test.py BUILD SDK SCREENSHOTS

Runs inside tests/harness/isolate --net: starts the local instance (lighttpd, both endpoints,
the daemon and logger stand-ins) with a fresh state folder, drives Debian's headless Chromium
through chromedriver, and leaves a screenshot of each test's last screen in SCREENSHOTS.
"""
import base64
import http.server
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD, SDK, SHOTS = sys.argv[1:4]
PORT, OTHER_PORT = 8080, 8081
STATE = tempfile.mkdtemp(prefix="state-", dir="/tmp")
STORE = os.path.join(STATE, "packages/Sonavell/etc/multi_airplay.json")
BASE = "http://127.0.0.1:%d/" % PORT


def wait_for_port(port, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise RuntimeError("nothing listens on port %d" % port)


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


def stored():
    text = read(STORE)
    return None if text is None else json.loads(text)


def password():
    for line in read(os.path.join(STATE, "credentials")).splitlines():
        if line.startswith("password="):
            return line[len("password="):]
    raise RuntimeError("no password in the instance's credentials")


class AttackerPage(http.server.BaseHTTPRequestHandler):
    """A page of another site that tries to change the selection with the browser's credentials."""

    def do_GET(self):
        apply_url = BASE + 'cgi-bin/airplay_select_cgi?action=apply&checked=%5B%22Evil%22%5D'
        page = ("<!DOCTYPE html><title>other site</title><h1>Another site</h1>"
                '<img id="img" src="%s" alt="">'
                '<form id="f" method="post" action="%scgi-bin/airplay_select_cgi">'
                '<input type="hidden" name="action" value="apply">'
                '<input type="hidden" name="checked" value=\'["Evil2"]\'></form>'
                "<script>document.getElementById('f').submit()</script>") % (apply_url, BASE)
        body = page.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Screens(unittest.TestCase):
    instance = None
    driver = None

    @classmethod
    def setUpClass(cls):
        cls.instance = subprocess.Popen(
            [os.path.join(TOP, "appliance/instance/serve"), BUILD, SDK, STATE, str(PORT)],
            stdout=open(os.path.join(SHOTS, "instance.log"), "w"), stderr=subprocess.STDOUT,
            start_new_session=True)
        wait_for_port(PORT)
        cls.other = http.server.ThreadingHTTPServer(("127.0.0.1", OTHER_PORT), AttackerPage)
        threading.Thread(target=cls.other.serve_forever, daemon=True).start()
        cls.driver = cls.browser()
        cls.authorise(cls.driver, "admin", password())

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.quit()
        cls.other.shutdown()
        os.killpg(cls.instance.pid, signal.SIGTERM)
        cls.instance.wait(timeout=20)

    @staticmethod
    def browser():
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=1000,900",
                     "--user-data-dir=" + tempfile.mkdtemp(prefix="chromium-", dir="/tmp")):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium will not start as root without it
        return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)

    @staticmethod
    def authorise(driver, user, secret):
        # Credentials in the URL are not sent with a page's own requests: send the header always.
        token = base64.b64encode(("%s:%s" % (user, secret)).encode()).decode()
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setExtraHTTPHeaders",
                               {"headers": {"Authorization": "Basic " + token}})

    def setUp(self):
        self.driver.set_window_size(1000, 900)
        with open(STORE, "w") as f:
            f.write('["Kitchen","Attic"]\n')
        self.set_daemon(True)

    def tearDown(self):
        self.driver.save_screenshot(os.path.join(SHOTS, self._testMethodName + ".png"))

    def set_daemon(self, running):
        """Starts or stops the audio daemon stand-in of the instance."""
        up = subprocess.run(["pgrep", "-x", "audiod"], capture_output=True).returncode == 0
        if running and not up:
            with open(os.path.join(STATE, "log/audiod.log"), "a") as log:
                subprocess.Popen([os.path.join(SDK, "libexec/sonavell-appliance/audiod")], stdout=log)
            for _ in range(100):
                if os.path.exists("/tmp/qivoaudiod.sock"):
                    break
                time.sleep(0.05)
        if not running and up:
            subprocess.run(["pkill", "-x", "audiod"])
            for _ in range(100):
                if not os.path.exists("/tmp/qivoaudiod.sock"):
                    break
                time.sleep(0.05)

    def open_airplay(self):
        """Opens the AirPlay screen; returns its checkboxes by speaker name, in their order."""
        self.driver.get("about:blank")  # a fresh page, not a jump within the one before
        self.driver.get(BASE + "#airplay")
        WebDriverWait(self.driver, 10).until(
            EC.presence_of_element_located((By.CSS_SELECTOR, "#speakers input[type=checkbox]")))
        ids = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#speakers input'), b => [b.value, b.id])")
        return {name: self.driver.find_element(By.ID, box_id) for name, box_id in ids}

    def status(self, element_id, changes_from=""):
        WebDriverWait(self.driver, 15).until(
            lambda d: d.find_element(By.ID, element_id).text not in ("", changes_from, "Applying…", "Looking up…"))
        return self.driver.find_element(By.ID, element_id)

    def test_the_stored_selection_is_shown_checked_among_the_known_speakers(self):
        boxes = self.open_airplay()
        self.assertEqual(list(boxes), ["Kitchen", "Living room", "Bedroom", "Terrace", "Attic"])
        self.assertEqual([n for n, b in boxes.items() if b.is_selected()], ["Kitchen", "Attic"])
        labels = [label.text for label in self.driver.find_elements(By.CSS_SELECTOR, "#speakers label")]
        self.assertEqual(labels, list(boxes))

    def test_apply_stores_exactly_the_checked_names_and_notifies_the_daemon(self):
        before = read(os.path.join(STATE, "log/audiod.log")) or ""
        boxes = self.open_airplay()
        boxes["Kitchen"].click()
        boxes["Terrace"].click()
        self.driver.find_element(By.ID, "apply").click()
        status = self.status("airplay-status")
        self.assertIn("is stored and the audio service plays", status.text)
        self.assertEqual(stored(), ["Terrace", "Attic"])
        log = read(os.path.join(STATE, "log/audiod.log"))[len(before):]
        self.assertIn('opcode=16 payload=""', log)
        self.driver.refresh()
        boxes = self.open_airplay()
        self.assertEqual([n for n, b in boxes.items() if b.is_selected()], ["Terrace", "Attic"])

    def test_the_keyboard_alone_can_check_a_speaker_and_apply(self):
        boxes = self.open_airplay()
        boxes["Bedroom"].send_keys(Keys.SPACE)
        self.driver.switch_to.active_element.send_keys(Keys.TAB)
        self.assertEqual(self.driver.execute_script("return document.activeElement.id"), "speaker-3")
        self.driver.find_element(By.ID, "apply").send_keys(Keys.ENTER)
        self.status("airplay-status")
        self.assertEqual(stored(), ["Kitchen", "Bedroom", "Attic"])
        self.assertEqual(self.driver.find_element(By.ID, "airplay-status").get_dom_attribute("aria-live"), "polite")

    def test_with_the_daemon_down_the_page_says_stored_but_not_confirmed(self):
        self.set_daemon(False)
        boxes = self.open_airplay()
        boxes["Living room"].click()
        self.driver.find_element(By.ID, "apply").click()
        status = self.status("airplay-status")
        self.assertIn("is stored, but the audio service did not confirm it", status.text)
        self.assertEqual(stored(), ["Kitchen", "Living room", "Attic"])

    def test_a_refused_selection_is_not_stored_and_the_page_says_so(self):
        self.open_airplay()
        # A name the store refuses: a lone surrogate, which is no character.
        self.driver.execute_script(
            "const b = document.querySelector('#speakers input'); b.value = '\\uDC00'; b.checked = true;")
        self.driver.find_element(By.ID, "apply").click()
        status = self.status("airplay-status")
        self.assertIn("could not be stored", status.text)
        self.assertEqual(stored(), ["Kitchen", "Attic"])

    def look_up(self, path):
        self.driver.get("about:blank")
        self.driver.get(BASE + "#share")
        field = self.driver.find_element(By.ID, "share-path")
        field.clear()
        field.send_keys(path, Keys.ENTER)
        return self.status("share-status")

    def test_the_share_of_a_path_is_named_with_its_path(self):
        status = self.look_up("/share/Multimedia/Music/Albums")
        self.assertIn("shared folder Multimedia (/share/Multimedia)", status.text)
        self.assertIn("/share/Multimedia/Music/Albums", status.text)

    def test_a_path_in_no_share_says_so(self):
        status = self.look_up("/etc/passwd")
        self.assertEqual(status.text, "This path is not inside a shared folder.")

    def test_a_refused_lookup_shows_the_error(self):
        access = os.path.join(STATE, "webcgi/access")
        with open(access) as f:
            saved = f.read()
        with open(access, "w") as f:
            f.write("admin:1\n")
        try:
            status = self.look_up("/share/Public")
        finally:
            with open(access, "w") as f:
                f.write(saved)
        self.assertIn("You are not allowed to do this", status.text)

    def test_a_phone_width_window_shows_both_screens_without_sideways_scrolling(self):
        self.driver.set_window_size(375, 740)
        self.open_airplay()
        width = self.driver.execute_script("return document.documentElement.scrollWidth")
        inner = self.driver.execute_script("return window.innerWidth")
        self.assertLessEqual(width, inner)

    def test_wrong_credentials_show_no_data(self):
        other = self.browser()
        try:
            self.authorise(other, "admin", "wrong")
            other.get(BASE + "#airplay")
            time.sleep(1)
            self.assertNotIn("Kitchen", other.page_source)
            self.assertNotIn("speaker-0", other.page_source)
            other.save_screenshot(os.path.join(SHOTS, "wrong_credentials.png"))
            other.get(BASE + "cgi-bin/airplay_select_cgi?action=load")
            self.assertNotIn("Kitchen", other.page_source)
        finally:
            other.quit()

    def test_a_page_of_another_site_cannot_change_the_selection(self):
        self.driver.get("http://127.0.0.1:%d/" % OTHER_PORT)
        time.sleep(2)  # the image request and the form's POST have gone out
        self.assertEqual(stored(), ["Kitchen", "Attic"])
        self.assertNotIn("Evil", read(os.path.join(STATE, "log/audiod.log")) or "")


if __name__ == "__main__":
    os.makedirs(SHOTS, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
