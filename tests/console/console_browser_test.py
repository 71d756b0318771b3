#!/usr/bin/python3
"""The operator console in a real browser (Debian's headless Chromium through chromedriver).

A new player plays the first session in a headless host, buys a pack of gold, sends a cheat's altered receipt
(refused) and buys another, which the store then refunds, and opens the settings, which show the id a player
gives the support desk. An operator signs in to the console, finds the player by that id, and from the
player's record mails them 1,000 gold with a double click; the player's next session finds exactly that one
letter in the mailbox, and receiving it adds the gold. On the way: a player named like markup shows as
text, mail to everyone asks first, bidirectional characters show as their codes in the audit trail, the
sign-in without the page's script never puts the password in a URL, every page is photographed into the
screenshot folder, and /metrics parses with prometheus_client's text parser.

A hostile page on another port of 127.0.0.1 then tries what any page an operator opens could: toss a
session cookie onto the console's paths, and, through a name that "rebinds" to the console (a proxy that
serves the attacker's page first and then passes the page's requests on to the console, as DNS rebinding
would), read /metrics and make failed sign-ins. Neither signs the operator out or locks anyone out.
"""
import argparse
import http.client
import http.server
import json
import os
import secrets
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

from prometheus_client.parser import text_string_to_metric_families
from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as seen
from selenium.webdriver.support.ui import Select, WebDriverWait

XSS_NAME = "<img src=x onerror=alert(1)>"
KINGDOM = "Consolia"
GOOGLE_PLAY_ID = "console-player"
OPERATOR = "operator"
WAIT_SECONDS = 15
REBOUND_NAME = "rebind.test"
RIGHT_TO_LEFT_OVERRIDE = "\u202e"

args = None  # the command line, read in main


def scene_texts(path):
    """Every label text of a host's scene dump, depth first."""
    texts = []

    def walk(node):
        if isinstance(node.get("content"), str):
            texts.append(node["content"])
        for child in node.get("children", []):
            walk(child)

    with open(path, encoding="utf-8") as dump:
        walk(json.load(dump))
    return texts


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class HostilePage(http.server.BaseHTTPRequestHandler):
    """Another site's server on 127.0.0.1 (its own port), and the proxy the browser uses for other names.

    Served directly, /toss.html sets a cookie named like the console's for the console's paths (cookies are
    not kept apart by port). As the proxy for the rebound name it answers the name's first page itself, with
    the attacker's script, and passes every later request of that page on to the console unchanged, Host
    header and all: what the console sees when a name is rebound to its address.
    """
    console_port = 0
    report = {}  # what the rebound page's script could do, as it posted it back

    # It also asks for a player's record, history and purchases the ways another site's page can (an image, a
    # no-cors fetch, a HEAD): on another port of this host it is the same site, so the session cookie goes along.
    TOSS = """<!DOCTYPE html><title>tossing</title><script>
document.cookie = 'anvil_console=""" + "f" * 32 + """; path=/api';
const api = 'http://127.0.0.1:CONSOLE_PORT/api/';
const image = new Promise(done => { const i = new Image(); i.onload = i.onerror = done; i.src = api + 'player?id=1'; });
Promise.allSettled([image, fetch(api + 'player/history?id=1', {mode: 'no-cors', credentials: 'include'}),
                    fetch(api + 'purchases?player=1', {method: 'HEAD', mode: 'no-cors', credentials: 'include'})])
  .then(() => { document.title = 'tossed'; });
</script>"""
    REBOUND = """<!DOCTYPE html><title>rebound</title><script>
async function attack() {
  const report = {};
  const metrics = await fetch('/metrics');
  report.metrics = metrics.status;
  report.metricsText = (await metrics.text()).slice(0, 200);
  report.signIns = [];
  for (let i = 0; i < 4; i++) {
    const r = await fetch('/api/signin', {method: 'POST', headers: {'X-CSRF-Token': 'sign-in',
        'Content-Type': 'application/x-www-form-urlencoded'}, body: 'name=operator&password=guess' + i});
    report.signIns.push(r.status);
  }
  await fetch('/report', {method: 'POST', body: JSON.stringify(report)});
  document.title = 'done';
}
attack();
</script>"""

    def log_message(self, *_):
        pass

    def do_CONNECT(self):  # the browser's own traffic to other sites: not this test's business
        self.send_error(405)

    def send_page(self, body):
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    def rebound_path(self):
        prefix = f"http://{REBOUND_NAME}:{self.console_port}"
        return self.path[len(prefix):] or "/" if self.path.startswith(prefix) else None

    def handle_any(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        path = self.rebound_path()
        if path is None:
            if self.path == "/toss.html":
                return self.send_page(self.TOSS.replace("CONSOLE_PORT", str(self.console_port)))
            return self.send_error(404)
        if path == "/":
            return self.send_page(self.REBOUND)
        if path == "/report":
            HostilePage.report = json.loads(body)
            return self.send_page("")
        # Rebound: the page's own requests now reach the console, as the page's name resolves to it.
        upstream = http.client.HTTPConnection("127.0.0.1", self.console_port, timeout=WAIT_SECONDS)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("proxy-connection", "connection")}
        upstream.request(self.command, path, body=body or None, headers=headers)
        reply = upstream.getresponse()
        data = reply.read()
        self.send_response(reply.status)
        for name, value in reply.getheaders():
            if name.lower() not in ("connection", "content-length", "transfer-encoding"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        upstream.close()

    do_GET = do_POST = handle_any


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a browser that gave up on a request it did not need


class ConsoleInABrowser(unittest.TestCase):
    """One server, one player and one browser session for the whole journey (they are the expensive part)."""

    @classmethod
    def setUpClass(cls):
        # Each piece is given back however the set-up ends (class clean-ups run even when it fails).
        cls.work = tempfile.mkdtemp(prefix="anvil-console-browser-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.db = os.path.join(cls.work, "server.sqlite")
        cls.server = subprocess.Popen(
            [args.server, "--listen", "127.0.0.1:0", "--admin-listen", "127.0.0.1:0", "--db", cls.db,
             "--config", args.settings, "--stores", args.stores],
            stderr=subprocess.PIPE, text=True)
        cls.addClassCleanup(cls.stop_server)
        cls.game_port = cls.console_port = None
        deadline = time.monotonic() + WAIT_SECONDS
        while (cls.game_port is None or cls.console_port is None) and time.monotonic() < deadline:
            line = cls.server.stderr.readline()
            if not line:
                break
            if "listening on" in line:
                cls.game_port = int(line.rsplit(":", 1)[1])
            if "operator console on" in line:
                cls.console_port = int(line.rstrip().rstrip("/").rsplit(":", 1)[1])
        if cls.game_port is None or cls.console_port is None:
            raise RuntimeError("the server did not start listening")
        cls.console = f"http://127.0.0.1:{cls.console_port}"

        # The first session, then the purchases page's three kinds (a pack of gold credited, a cheat's receipt
        # refused, another pack credited and refunded by the store), and a look at the settings, where the
        # player reads the id they give the support desk.
        first = os.path.join(cls.work, "first.txt")
        with open(first, "w", encoding="utf-8") as script:
            for journey in ("first-session.txt", "shop.txt", "forged-purchase.txt", "shop.txt", "refund.txt",
                            "settings.txt"):
                script.write(f"include {os.path.join(args.journeys, journey)}\n")
            script.write("quit 0\n")
        shots = cls.play(first, "first")
        cls.id_line = next(t for t in scene_texts(os.path.join(shots, "settings.json")) if t.startswith("UserID: "))
        with sqlite3.connect(cls.db, timeout=10) as db:
            cls.player_id, cls.coin, cls.guest_id = db.execute(
                "SELECT id, coin, guest_id FROM players WHERE name = ?", (KINGDOM,)).fetchone()
            # A player whose name is markup; the game itself refuses such names, an old database may not.
            now = int(time.time())
            db.execute("INSERT INTO players (guest_id, name, created, saved) VALUES ('xss-guest', ?, ?, ?)",
                       (XSS_NAME, now, now))
            cls.xss_id = db.execute("SELECT id FROM players WHERE guest_id = 'xss-guest'").fetchone()[0]

        cls.password = secrets.token_urlsafe(18)
        added = subprocess.run([args.server, "admin", "--db", cls.db, "operator", "add", OPERATOR, "--role",
                                "admin"], input=cls.password + "\n", capture_output=True, text=True,
                               timeout=WAIT_SECONDS)
        if added.returncode != 0:
            raise RuntimeError("operator add failed: " + added.stderr)

        HostilePage.console_port = cls.console_port
        cls.hostile = QuietServer(("127.0.0.1", free_port()), HostilePage)
        cls.hostile_port = cls.hostile.server_address[1]
        threading.Thread(target=cls.hostile.serve_forever, daemon=True).start()
        cls.addClassCleanup(cls.hostile.server_close)
        cls.addClassCleanup(cls.hostile.shutdown)

        options = webdriver.ChromeOptions()
        options.binary_location = args.chromium
        # Other names go through the hostile proxy; 127.0.0.1 never does (Chromium's own rule for loopback).
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,1800", "--user-data-dir=" + os.path.join(cls.work, "chromium"),
                     "--disable-background-networking", "--no-first-run",
                     f"--proxy-server=http://127.0.0.1:{cls.hostile_port}"):
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        cls.browser = webdriver.Chrome(service=Service(args.chromedriver), options=options)
        cls.addClassCleanup(cls.browser.quit)
        cls.browser.set_page_load_timeout(WAIT_SECONDS)
        # A table the page is refilling may lose a row under the reader: the wait reads it again.
        cls.wait = WebDriverWait(cls.browser, WAIT_SECONDS, ignored_exceptions=[StaleElementReferenceException])

    @classmethod
    def stop_server(cls):
        if cls.server.poll() is None:
            cls.server.terminate()
            try:
                cls.server.communicate(timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                cls.server.kill()
                cls.server.communicate()

    @classmethod
    def play(cls, scenario, name):
        """Plays a scenario in a headless host as the test's one player (the same profile every time)."""
        shots = os.path.join(cls.work, "shots")
        log = os.path.join(cls.work, f"host-{name}.log")
        with open(log, "w", encoding="utf-8") as output:
            status = subprocess.run(
                [args.host, "--headless", "--server", f"127.0.0.1:{cls.game_port}",
                 "--profile", os.path.join(cls.work, "profile"), "--client-target", "0", "--language", "en",
                 "--google-play-id", GOOGLE_PLAY_ID, "--shots", shots, "--let", "kingdom=" + KINGDOM,
                 "--script", scenario],
                stdout=output, stderr=subprocess.STDOUT, timeout=120,
                env=dict(os.environ, SDL_AUDIODRIVER="dummy")).returncode
        if status != 0:
            with open(log, encoding="utf-8") as output:
                raise AssertionError(f"the host's {name} run ended with {status}:\n" + output.read()[-4000:])
        return shots

    # Helpers

    def shot(self, page):
        os.makedirs(args.shots, exist_ok=True)
        self.browser.save_screenshot(os.path.join(args.shots, f"console-{page}.png"))

    def open_page(self, page):
        self.browser.get(f"{self.console}/#{page}")
        self.wait.until(seen.visibility_of_element_located((By.ID, "page-" + page)))

    def shown_page(self):
        """The console's page on show, once the page knows whether it is signed in (else None)."""
        return self.browser.execute_script(
            "return document.body.dataset.session ? "
            "[...document.querySelectorAll('section.page')].find(p => !p.hidden).id.slice(5) : null;")

    def status_reads(self, text):
        self.wait.until(seen.text_to_be_present_in_element((By.ID, "status"), text))

    def fill(self, form, values, submit=True):
        for name, value in values.items():
            field = self.browser.find_element(By.CSS_SELECTOR, f"#{form} [name={name}]")
            if field.tag_name == "select":
                Select(field).select_by_visible_text(value)
            else:
                field.clear()
                field.send_keys(value)
        if submit:
            self.submit_button(form).click()

    def submit_button(self, form):
        return self.browser.find_element(By.CSS_SELECTOR, f"#{form} button[type=submit]")

    def field(self, form, name):
        return self.browser.find_element(By.CSS_SELECTOR, f"#{form} [name={name}]").get_attribute("value")

    def rows(self, table):
        return [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
                for row in self.browser.find_elements(By.CSS_SELECTOR, f"#{table} tbody tr")]

    def mail_rows(self, player):
        with sqlite3.connect(self.db, timeout=10) as db:
            return db.execute("SELECT count(*) FROM mail WHERE player_id = ?", (player,)).fetchone()[0]

    def assert_no_alert(self):
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text

    def sign_in(self):
        self.browser.get(self.console + "/")
        self.wait.until(seen.visibility_of_element_located((By.ID, "page-signin")))
        self.fill("signin-form", {"name": OPERATOR, "password": self.password})
        self.wait.until(seen.visibility_of_element_located((By.ID, "page-players")))

    # The journey, in order (unittest runs the methods by name).

    def test_1_sign_in(self):
        # Without the page's script the form still posts: the password never reaches the address bar.
        self.browser.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
        self.browser.get(self.console + "/")
        self.fill("signin-form", {"name": OPERATOR, "password": "typed-without-script"})
        self.wait.until(lambda _: self.browser.current_url != self.console + "/")
        self.assertNotIn("typed-without-script", self.browser.current_url)
        self.assertNotIn("password", self.browser.current_url)
        self.browser.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": False})
        self.browser.get_log("browser")  # the refusal of that post (no CSRF token) is no fault of the page

        self.browser.get(self.console + "/")
        self.wait.until(seen.visibility_of_element_located((By.ID, "page-signin")))
        self.assertTrue(self.browser.find_element(By.ID, "nav").get_attribute("hidden"),
                        "nothing but the sign-in is shown before signing in")
        self.shot("signin")
        self.fill("signin-form", {"name": OPERATOR, "password": "not the password"})
        self.status_reads("wrong name or password")
        self.fill("signin-form", {"name": OPERATOR, "password": self.password})
        self.wait.until(seen.visibility_of_element_located((By.ID, "page-players")))
        self.assertEqual(self.browser.find_element(By.ID, "who-name").text, f"{OPERATOR} (admin)")
        cookie = self.browser.get_cookie("anvil_console")
        self.assertTrue(cookie["httpOnly"])
        self.assertEqual(cookie["sameSite"], "Strict")
        self.assertIn("expiry", cookie)

    def test_2_find_the_player_by_the_id_the_settings_show(self):
        self.assertEqual(self.id_line, "UserID: " + GOOGLE_PLAY_ID)
        self.open_page("players")
        self.fill("player-search", {"q": self.id_line})  # pasted as the player read it out
        self.wait.until(lambda _: [row[:3] for row in self.rows("player-list")] ==
                        [[str(self.player_id), KINGDOM, GOOGLE_PLAY_ID]])
        index, _, _, guest_id, gold, last_seen = self.rows("player-list")[0]
        self.assertEqual(guest_id, self.guest_id[:4] + "\u2026" + self.guest_id[-4:])
        self.assertEqual(gold, f"{self.coin:,}")
        self.assertRegex(last_seen, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC[+-]\d\d:\d\d$")
        self.browser.find_element(By.CSS_SELECTOR, "#player-list tbody tr").click()
        self.wait.until(seen.text_to_be_present_in_element((By.ID, "player-title"), KINGDOM))
        self.wait.until(lambda _: self.rows("player-history"))
        reasons = [row[1] for row in self.rows("player-history")]
        self.assertIn("upgrade", reasons, "the first session's upgrade is in the history")
        self.assertNotIn(self.guest_id, self.browser.page_source, "the guest id is never on the page whole")
        self.shot("players")

    def test_3_a_name_that_is_markup_shows_as_text(self):
        self.open_page("players")
        self.fill("player-search", {"q": "<img"})
        self.wait.until(lambda _: [row[1] for row in self.rows("player-list")] == [XSS_NAME])
        self.browser.find_element(By.CSS_SELECTOR, "#player-list tbody tr").click()
        self.wait.until(seen.text_to_be_present_in_element((By.ID, "player-title"), XSS_NAME))
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "main img"), [])
        self.assert_no_alert()
        self.shot("player-xss")

    def test_4_mail_the_player_once_with_a_double_click(self):
        self.open_page("players")
        self.fill("player-search", {"q": str(self.player_id)})
        self.wait.until(lambda _: self.rows("player-list"))
        self.browser.find_element(By.CSS_SELECTOR, "#player-list tbody tr").click()
        self.wait.until(seen.text_to_be_present_in_element((By.ID, "player-title"), KINGDOM))
        self.browser.find_element(By.ID, "mail-player").click()
        self.wait.until(seen.visibility_of_element_located((By.ID, "page-mail")))
        self.assertEqual(self.field("mail-form", "to"), str(self.player_id))
        self.assertIn(KINGDOM, self.browser.find_element(By.ID, "mail-to-name").text)
        self.fill("mail-form", {"msg": "Sorry for the outage", "item": "gold", "count": "1000"}, submit=False)
        self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, "#mail-preview .row-count").text, "1,000G ")
        self.shot("mail")
        ActionChains(self.browser).double_click(self.submit_button("mail-form")).perform()
        self.status_reads(f"mail sent to {KINGDOM} (player {self.player_id})")
        self.assertEqual(self.mail_rows(self.player_id), 1, "a double click sends once")
        self.assertEqual([self.field("mail-form", name) for name in ("to", "msg", "count")], ["", "", "1000"],
                         "the form is cleared for the next letter")

        # Everyone, and 100,000,000 gold: the server asks first, and nothing goes out on a cancel.
        self.fill("mail-form", {"to": "all", "msg": "Compensation", "count": "100000000"})
        self.wait.until(seen.visibility_of_element_located((By.ID, "confirm")))
        question = self.browser.find_element(By.ID, "confirm-question").text
        self.assertIn("100,000,000 gold to every player (2 players)", question)
        self.shot("mail-confirm")
        self.browser.find_element(By.ID, "confirm-no").click()
        self.status_reads("not sent")
        self.assertEqual(self.mail_rows(self.player_id), 1)

        # A message with a right-to-left override, to the other player: the audit trail shows its code.
        self.fill("mail-form", {"to": str(self.xss_id), "msg": "Bonus " + RIGHT_TO_LEFT_OVERRIDE + "for you",
                                "count": "7"})
        self.status_reads("mail sent to")

    def test_5_the_mailbox_lists_one_letter_and_receiving_it_adds_the_gold(self):
        shots = self.play(os.path.join(args.scenarios, "returning-player-mailbox.txt"), "returning")
        mailbox = scene_texts(os.path.join(shots, "mailbox.json"))
        self.assertEqual(mailbox.count("Sorry for the outage"), 1)
        self.assertEqual(mailbox.count("GM"), 1, "one letter in the mailbox")
        self.assertIn("1,000G ", mailbox)
        self.assertIn(f"{self.coin + 1000:,}", scene_texts(os.path.join(shots, "main.json")))
        with sqlite3.connect(self.db, timeout=10) as db:
            coin = db.execute("SELECT coin FROM players WHERE id = ?", (self.player_id,)).fetchone()[0]
            received = db.execute("SELECT count(*) FROM mail WHERE player_id = ? AND received = 1",
                                  (self.player_id,)).fetchone()[0]
        self.assertEqual(coin, self.coin + 1000)
        self.assertEqual(received, 1)

    def test_6_every_other_page(self):
        self.open_page("purchases")
        # Newest first, but the three may share a second: compared in any order.
        self.wait.until(lambda _: sorted(row[1:5] for row in self.rows("purchase-list")) ==
                        sorted([[str(self.player_id), "3,000", "credited", "100"],
                                [str(self.player_id), "3,000", "refused: the receipt proves no purchase", "970"],
                                [str(self.player_id), "3,000", "refunded", "100"]]))
        by_state = {row[3]: row for row in self.rows("purchase-list")}
        self.assertEqual(by_state["refused: the receipt proves no purchase"][5],
                         "the signature does not verify under the app's licence key")
        self.assertRegex(by_state["refunded"][5], r"^refunded .* \(Google Play notice\): 60,000 gold taken back$")
        self.assertEqual({row[6] for row in by_state.values()}, {"google-play"})
        self.shot("purchases")

        self.open_page("coupons")
        self.fill("coupon-form", {"code": "CONSOLE2026WINTER", "event": "Winter", "item": "battle tickets",
                                  "count": "3", "days": "14", "max_uses": "100"})
        self.status_reads("coupon CONSOLE2026WINTER created")
        self.wait.until(lambda _: any(row[0] == "CONSOLE2026WINTER" for row in self.rows("coupon-list")))
        self.assertEqual(next(r for r in self.rows("coupon-list") if r[0] == "CONSOLE2026WINTER")[4], "0 of 100")
        self.shot("coupons")

        self.open_page("notice")
        notice = "Maintenance tonight.\n" + XSS_NAME
        field = self.browser.find_element(By.CSS_SELECTOR, "#notice-form [name=msg]")
        field.clear()
        field.send_keys(notice)
        self.assertEqual(self.browser.find_element(By.ID, "preview-en").text, notice)
        self.browser.find_element(By.CSS_SELECTOR, "#notice-form button[type=submit]").click()
        self.status_reads("notice published")
        self.assert_no_alert()
        self.shot("notice")

        self.open_page("figures")
        self.wait.until(seen.text_to_be_present_in_element((By.ID, "figures-summary"), "purchases credited 2, refused 1"))
        self.wait.until(lambda _: any(row[0] == "/userinfo.php" for row in self.rows("latency-list")))
        # The chart redraws itself from the samples it takes: requests the game answers now show as a rate.
        chart = lambda: self.browser.execute_script("return document.getElementById('chart-rate').toDataURL()")
        quiet = chart()
        taken = lambda: self.browser.execute_script("return samples.length")
        before = taken()
        for _ in range(40):
            urllib.request.urlopen(urllib.request.Request(
                f"http://127.0.0.1:{self.game_port}/ancrx_service/upgrade.php", data=b"useridx=1"),
                timeout=WAIT_SECONDS).read()
        self.wait.until(lambda _: chart() != quiet)
        self.wait.until(lambda _: taken() >= before + 3)  # the rate is a line, not a single point
        self.wait.until(lambda _: any(row[:2] == ["/upgrade.php", "902"] for row in self.rows("latency-list")))
        self.shot("figures")

        self.open_page("audit")
        self.wait.until(lambda _: self.rows("audit-list"))
        rows = self.rows("audit-list")
        actions = [row[2] for row in rows]
        for action in ("sign-in refused", "sign-in", "view player", "mail", "coupon", "notice"):
            self.assertIn(action, actions)
        mail = next(row for row in rows if row[2] == "mail" and row[3] == str(self.player_id))
        for line in (f"To: {KINGDOM}", "Message: Sorry for the outage", "Attached: gold", "Count: 1,000",
                     f"Gold before: {self.coin:,}"):
            self.assertIn(line, mail[4].split("\n"))
        bidi = next(row for row in rows if row[2] == "mail" and row[3] == str(self.xss_id))
        self.assertIn("Message: Bonus U+202Efor you", bidi[4].split("\n"))
        self.assertIn("Count: 7", bidi[4].split("\n"))
        self.assertNotIn(RIGHT_TO_LEFT_OVERRIDE, self.browser.find_element(By.ID, "audit-list").text,
                         "no override reaches the drawn text")
        self.shot("audit")

        severe = [entry for entry in self.browser.get_log("browser") if entry["level"] == "SEVERE"
                  and "401" not in entry["message"]  # the page's own check whether it is signed in
                  and "428" not in entry["message"]]  # the server asking before mail to everyone
        self.assertEqual(severe, [], "the page ran without errors (nor blocked scripts)")

    def test_7_a_hostile_page_neither_signs_the_operator_out_nor_locks_anyone_out(self):
        # A cookie tossed onto the console's paths from another port of 127.0.0.1, and reads of a record that
        # would leave audit rows in the operator's name.
        views = "SELECT count(*) FROM audit WHERE action LIKE 'view player%'"
        with sqlite3.connect(self.db, timeout=10) as db:
            viewed = db.execute(views).fetchone()[0]
        self.browser.get(f"http://127.0.0.1:{self.hostile_port}/toss.html")
        self.wait.until(lambda _: self.browser.title == "tossed")
        with sqlite3.connect(self.db, timeout=10) as db:
            self.assertEqual(db.execute(views).fetchone()[0], viewed, "the page made no reads in the operator's name")
        jar = self.browser.execute_cdp_cmd("Network.getAllCookies", {})["cookies"]
        self.assertEqual(sorted(c["path"] for c in jar if c["name"] == "anvil_console"), ["/", "/api"])
        self.browser.get(self.console + "/#players")
        self.wait.until(lambda _: self.shown_page())
        self.assertEqual(self.shown_page(), "players", "the tossed cookie did not sign the operator out")
        self.assertEqual(self.browser.find_element(By.ID, "who-name").text, f"{OPERATOR} (admin)")
        self.fill("player-search", {"q": KINGDOM})
        self.wait.until(lambda _: [row[1] for row in self.rows("player-list")] == [KINGDOM])
        self.browser.find_element(By.ID, "sign-out").click()
        self.wait.until(seen.visibility_of_element_located((By.ID, "page-signin")))
        self.sign_in()  # the tossed cookie is still there, and signing in again works

        # A page whose name rebinds to the console: whatever it asks reaches the console with its own name.
        self.browser.get(f"http://{REBOUND_NAME}:{self.console_port}/")
        self.wait.until(lambda _: self.browser.title == "done")
        report = HostilePage.report
        self.assertEqual(report["metrics"], 421, report)
        self.assertNotIn("anvilcrest_", report["metricsText"])
        self.assertEqual(report["signIns"], [421] * 4, report)
        self.browser.get(self.console + "/")
        self.wait.until(seen.visibility_of_element_located((By.ID, "page-players")))
        self.browser.find_element(By.ID, "sign-out").click()
        self.wait.until(seen.visibility_of_element_located((By.ID, "page-signin")))
        self.sign_in()  # not slowed by the rebound page's four failed attempts

    def test_8_metrics_parse_as_prometheus_text(self):
        with urllib.request.urlopen(self.console + "/metrics", timeout=WAIT_SECONDS) as reply:
            self.assertTrue(reply.headers["Content-Type"].startswith("text/plain; version=0.0.4"))
            text = reply.read().decode()
        families = {family.name: family for family in text_string_to_metric_families(text)}
        for name in ("anvilcrest_requests", "anvilcrest_request_seconds", "anvilcrest_open_connections",
                     "anvilcrest_database_pool_waits", "anvilcrest_purchases",
                     "anvilcrest_multiplayer_games_running"):
            self.assertIn(name, families)
        logins = [s for s in families["anvilcrest_requests"].samples
                  if s.labels.get("endpoint") == "/userinfo.php" and s.labels.get("result") == "100"]
        self.assertEqual(len(logins), 1)
        self.assertGreaterEqual(logins[0].value, 2, "both sessions logged in")
        buckets = [s for s in families["anvilcrest_request_seconds"].samples
                   if s.name.endswith("_bucket") and s.labels.get("endpoint") == "/userinfo.php"]
        self.assertEqual(buckets[-1].labels["le"], "+Inf")
        self.assertEqual(buckets[-1].value, logins[0].value)

    def test_9_the_server_never_writes_a_password(self):
        self.server.terminate()
        _, errors = self.server.communicate(timeout=WAIT_SECONDS)
        self.assertNotIn(self.password, errors)
        self.assertNotIn("not the password", errors)
        self.assertNotIn("typed-without-script", errors)


def main():
    global args
    parser = argparse.ArgumentParser()
    for option in ("server", "host", "settings", "stores", "journeys", "scenarios", "shots"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    args, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, failfast=True)


if __name__ == "__main__":
    main()
