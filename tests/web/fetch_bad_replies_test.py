#!/usr/bin/python3
"""The browser's HTTP transport (emscripten_fetch) meets the bad replies the desktop's (libcurl) meets.

A small server of this test serves the page and answers the game's login with one bad reply of the matrix
at a time (tests/module/BadReplies.h makes the same from a good reply): the connection dropped in the middle
of the body, HTTP errors with and without a body, an empty, a cut-off and a non-JSON body, 10 MB (past the
game's 1 MiB limit, refused while the bytes arrive), and a reply that comes after the time-out. The page and
the desktop host play the same login against it; the scene each shows when the reply has been handled
must be the same, and for every bad reply it is the failed request's dialog, never the start button.

  fetch_bad_replies_test.py --host … --page … --settings … --data … --scenarios … --chromium … --chromedriver …
"""
import argparse
import http.server
import json
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

TIMEOUT_SECONDS = 2  # the game's HTTP time-out in this test (data/settings.json has 20)
START_BUTTON_TAG = 1022
args = None

def good(guest_id, user_id):
    """The login's good reply for the device that asked (its guest id and account)."""
    return json.dumps({"result": 100, "version": 3, "guestid": guest_id, "userid": user_id, "verm": 1, "vern": 0,
                       "verb": 0, "rticket": 4, "UserData": {"useridx": 7, "coin": 1000}}, separators=(",", ":"))


def encoded(text):
    return urllib.parse.quote(text, safe="").encode()


# name → (status, the body made from the good reply's text, how): how is None (a whole reply), "drop"
# (half the body, then the connection closes) or "late" (the whole reply after the time-out)
CASES = {
    "good reply": (200, encoded, None),
    "connection dropped mid-body": (200, encoded, "drop"),
    "HTTP 500 with the good body": (500, encoded, None),
    "HTTP 503 without a body": (503, lambda _: b"", None),
    "empty body": (200, lambda _: b"", None),
    "cut off": (200, lambda text: encoded(text)[: len(encoded(text)) // 2], None),
    "not JSON": (200, lambda _: b"<html><body>502 Bad Gateway</body></html>", None),
    "10 MB": (200, lambda text: encoded(text[:-2] + ',"pad":"' + "x" * (10 << 20) + '"}}'), None),
    "after the time-out": (200, encoded, "late"),
}


class Fixture(http.server.ThreadingHTTPServer):
    daemon_threads = True
    case = "good reply"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def do_GET(self):
        path = urllib.parse.urlparse(self.path).path
        if not path.startswith("/play/"):
            return self.reply(404, b"")
        name = path[len("/play/"):] or "index.html"
        for folder in (args.scenarios,) if name.startswith("scenarios/") else ():
            own = os.path.join(folder, name[len("scenarios/"):])
            if os.path.isfile(own):
                return self.file(own)
        file = os.path.realpath(os.path.join(args.page, name))
        if not file.startswith(os.path.realpath(args.page) + os.sep) or not os.path.isfile(file):
            return self.reply(404, b"")
        self.file(file)

    def file(self, path):
        types = {".js": "text/javascript", ".wasm": "application/wasm", ".html": "text/html", ".css": "text/css"}
        with open(path, "rb") as file:
            self.reply(200, file.read(), types.get(os.path.splitext(path)[1], "application/octet-stream"))

    def do_POST(self):
        form = urllib.parse.parse_qs(self.rfile.read(int(self.headers.get("Content-Length", 0))).decode())
        if not self.path.startswith("/ancrx_service/login.php"):
            return self.reply(404, b"")
        status, make, how = CASES[self.server.case]
        body = make(good(form.get("guestid", [""])[0], form.get("userid", [""])[0]))
        if how == "late":
            time.sleep(TIMEOUT_SECONDS + 2)
        if how == "drop":
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        self.reply(status, body, "text/plain; charset=utf-8")

    def reply(self, status, body, content_type="text/plain"):
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up on it (the 10 MB reply, the late one)


def tag_visible(node, tag, visible=True):
    visible = visible and node["visible"]
    return (visible and node["tag"] == tag) or any(tag_visible(child, tag, visible) for child in node["children"])


class FetchBadReplies(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="anvil-fetch-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.fixture = Fixture(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.fixture.serve_forever, daemon=True).start()
        self.addCleanup(self.fixture.shutdown)
        self.port = self.fixture.server_address[1]
        # The desktop host's data with the test's time-out.
        self.data = os.path.join(self.work, "data")
        shutil.copytree(args.data, self.data, ignore=shutil.ignore_patterns("server*", "assets"))
        with open(args.settings, encoding="utf-8") as file:
            settings = json.load(file)
        settings["http_total_timeout_seconds"] = settings["http_connect_timeout_seconds"] = TIMEOUT_SECONDS
        with open(os.path.join(self.data, "settings.json"), "w", encoding="utf-8") as file:
            json.dump(settings, file)
        options = webdriver.ChromeOptions()
        options.binary_location = args.chromium
        for flag in ["--headless=new", "--disable-dev-shm-usage", "--mute-audio",
                     "--user-data-dir=" + os.path.join(self.work, "chromium")] + (["--no-sandbox"] if os.geteuid() == 0 else []):
            options.add_argument(flag)
        self.driver = webdriver.Chrome(service=Service(args.chromedriver), options=options)
        self.addCleanup(self.driver.quit)

    def page_login(self, case):
        self.driver.get(f"http://127.0.0.1:{self.port}/play/?script=login-answered.txt&language=en&profile={len(case)}"
                        f"&http-timeout={TIMEOUT_SECONDS}")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            page = self.driver.execute_script("return window.anvilcrest")
            if page and page["status"] not in ("loading", "playing"):
                break
            time.sleep(0.1)
        self.assertEqual(page["status"], 0, "\n".join(page["lines"][-30:]) + str(page.get("failure")))
        return page["outputs"]["login.json"]["text"]

    def host_login(self, case):
        shots = os.path.join(self.work, "shots")
        run = subprocess.run([args.host, "--headless", "--server", f"127.0.0.1:{self.port}", "--data", self.data,
                              "--profile", os.path.join(self.work, "profile-" + str(len(case))), "--language", "en",
                              "--shots", shots, "--script", os.path.join(args.scenarios, "login-answered.txt")],
                             capture_output=True, text=True, timeout=90, env={**os.environ, "SDL_AUDIODRIVER": "dummy"})
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        with open(os.path.join(shots, "login.json"), encoding="utf-8") as file:
            return file.read()

    def test_every_bad_reply_ends_in_the_same_failed_login(self):
        for case in CASES:
            with self.subTest(case=case):
                self.fixture.case = case
                page = self.page_login(case)
                host = self.host_login(case)
                self.assertEqual(page, host, "the page and the desktop host show different scenes")
                if case != "good reply":  # (this server answers nothing after the login, which then fails too)
                    self.assertIn("An error has occurred.", page, "the failed request's dialog")
                    self.assertFalse(tag_visible(json.loads(page), START_BUTTON_TAG), "no start button after it")


def main():
    global args
    parser = argparse.ArgumentParser()
    for option in ("host", "page", "settings", "data", "scenarios", "chromium", "chromedriver"):
        parser.add_argument("--" + option, required=True)
    args, rest = parser.parse_known_args()
    if not os.path.isfile(os.path.join(args.page, "anvilcrest.wasm")):
        print(f"no browser build in {args.page} (make web): the browser's bad replies are skipped")
        return 77
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
